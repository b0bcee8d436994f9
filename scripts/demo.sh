#!/bin/sh
# The main job, end to end: adds a few notes to a fresh notes directory and
# shows them. Usage: demo.sh BIN_DIR NOTES_DIR
set -eu
bin=$1
JOTLOG_PATH=$2
export JOTLOG_PATH
rm -rf "$JOTLOG_PATH"

"$bin/jladd" "Remember to call Bob"
"$bin/jladd" -c Work "Meeting at 3pm"
"$bin/jladd" -c Home "Water the plants, then the garden"

echo
"$bin/jldump"
"$bin/jlfind" meeting

echo
"$bin/jlcount"
"$bin/jlcount" -c

echo
echo "Archiving the last note, then showing the archive:"
"$bin/jldel" -l -y
"$bin/jldump" -a
"$bin/jlcount" -a
