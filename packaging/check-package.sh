#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, runs an add, a find and a
# count from the installed programs, and removes the package again.
# Run as root from anywhere: packaging/check-package.sh [BUILD_DIR]
# Needs: cmake, g++, dpkg-dev (dpkg-shlibdeps), file; man-db and
# bash-completion, when present, are used to check the page and completion.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-package}
programs=(jladd jldump jlfind jlcount jldel jlhelp)

if dpkg-query -W -f='${Status}' jotlog 2>/dev/null | grep -q 'install ok installed'; then
  echo "jotlog is already installed; remove it first (dpkg -r jotlog)" >&2
  exit 1
fi

echo "== building the package in $build"
rm -rf "$build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build"
(cd "$build" && cpack -G DEB)
debs=("$build"/jotlog_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "expected one jotlog .deb" >&2; exit 1; }
deb=${debs[0]}
dpkg-deb --info "$deb"

built=()
for p in "${programs[@]}"; do
  [ -x "$build/bin/$p" ] && built+=("$p")
done

failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
tmp=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r jotlog >/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb"
installed=yes

for p in "${built[@]}"; do
  [ -x "/usr/bin/$p" ] || fail "/usr/bin/$p missing"
  [ -f "/usr/share/man/man1/$p.1" ] || fail "page of $p missing"
  [ -f "/usr/share/bash-completion/completions/$p" ] || fail "completion of $p missing"
done
for f in /usr/share/man/man7/jotlog.7 /usr/share/doc/jotlog/LICENSE \
         /usr/share/doc/jotlog/README.md /usr/share/doc/jotlog/CHANGELOG.md; do
  [ -f "$f" ] || fail "$f missing"
done

echo "== running the installed programs"
export JOTLOG_PATH=$tmp/notes
has() { [[ " ${built[*]} " == *" $1 "* ]]; }
out=$(/usr/bin/jladd -c Work "Meeting at 3pm") || fail "jladd failed"
[ "$out" = "Entry added to $JOTLOG_PATH/jotlog.csv" ] || fail "jladd printed: $out"
/usr/bin/jladd -c Home "Buy milk" >/dev/null || fail "second jladd failed"
if has jlfind; then
  out=$(/usr/bin/jlfind -n meeting) || fail "jlfind -n meeting ended with status $?"
  [ "$out" = 1 ] || fail "jlfind -n meeting printed: $out"
  /usr/bin/jlfind -s milk || fail "jlfind -s milk ended with status $?"
else
  echo "skip jlfind: not built"
fi
if has jlcount; then
  out=$(/usr/bin/jlcount) || fail "jlcount ended with status $?"
  [ "$out" = "Total entries: 2" ] || fail "jlcount printed: $out"
  echo "$out"
else
  echo "skip jlcount: not built"
fi

if command -v man >/dev/null; then
  for page in jladd jotlog; do
    man -w "$page" | grep -q '^/usr/share/man/' || fail "man does not find $page"
  done
fi
loader=/usr/share/bash-completion/bash_completion
if [ -r "$loader" ]; then
  for p in "${built[@]}"; do
    HOME=$tmp bash --norc -c ". $loader; __load_completion $p && complete -p $p" \
      >/dev/null 2>&1 || fail "bash-completion does not load the completion of $p"
  done
fi

echo "== dpkg -r jotlog"
dpkg -r jotlog
installed=no
for p in "${built[@]}"; do
  [ ! -e "/usr/bin/$p" ] || fail "/usr/bin/$p left after removal"
done
[ ! -e /usr/share/man/man7/jotlog.7 ] || fail "jotlog.7 left after removal"

if [ "$failed" -ne 0 ]; then
  echo "package check: $failed failed"
  exit 1
fi
echo "package check: installed, ran and removed ${built[*]}"
