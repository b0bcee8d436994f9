// jlhelp: the built-in help texts of the jotlog commands. Stands alone: it
// reads no file and no environment.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "option_texts.h"
#include "output.h"

// Chooses one built-in text by the first argument and writes it to standard output. main looks the
// argument up in COMMANDS and calls the function paired with it, which hands its own null-ended
// array of strings to print_lines. No argument gives the general text, and --version is answered
// before the table is searched. Each path that writes to standard output ends in finish_output,
// whose result becomes the exit status; an unknown word is reported on standard error with status
// 1.
static void print_lines(const char* const* lines) {
  // The loop has no length to go by: every array passed in must end in nullptr, or it reads past
  // the end. fputs adds no line break, so each string carries its own and one line may be spread
  // over several strings. It also takes no format, so a percent sign in a text prints as it
  // stands. Write results are not looked at here; main relies on finish_output for that.
  for (; *lines != nullptr; lines++) std::fputs(*lines, stdout);
}

// Reached in three ways: directly from main without an argument, and through the table for -h and
// --help. The command list in it is written by hand, so a new command needs a line here as well as
// its rows in COMMANDS.
static void print_overview() {
  static const char* const lines[] = {
      "jotlog - Command-line logging / note-taking system\n",
      "\n",
      "Commands:\n",
      "  jladd    Add a new note entry\n",
      "  jldump   Display the last 500 notes\n",
      "  jlfind   Search notes\n",
      "  jlcount  Show statistics\n",
      "  jldel    Archive (delete) notes\n",
      "  jlmerge  Merge copies of the notes\n",
      "  jledit   Change a note\n",
      "  jlsync   Sync the notes through git\n",
      "  jlhelp   This help message\n",
      "\n",
      "Use 'jlhelp <command>' for details on a specific command.\n",
      nullptr};
  print_lines(lines);
}

static void print_add_help() {
  // The forms of WHEN for --at are spelled out here and again in print_edit_help, not taken from
  // WHEN_FORMS, so a change to that constant does not reach these two texts.
  static const char* const lines[] = {
      "jladd - Add a new timestamped note entry\n",
      "\n",
      "Usage: jladd [-c CATEGORY] \"message\"\n",
      "       jladd [-c CATEGORY] -e\n",
      "       COMMAND | jladd [-c CATEGORY]\n",
      "\n",
      "Options:\n",
      "  -c CATEGORY  Set category (max 10 chars, default: General)\n",
      "  --category CATEGORY  Same as -c\n",
      "  --at WHEN    Add it at WHEN (YYYY-MM-DD HH:MM, YYYY-MM-DD, HH:MM)\n",
      "  -e, --edit   Write the message in $VISUAL or $EDITOR\n",
      "\n",
      "Without a message, jladd reads it from standard input.\n",
      "\n",
      "Examples:\n",
      "  jladd \"Remember to call Bob\"\n",
      "  jladd -c Work \"Meeting at 3pm\"\n",
      "  jladd --at 09:15 \"Standup\"\n",
      "  date | jladd -c Log\n",
      nullptr};
  print_lines(lines);
}

static void print_dump_help() {
  // WHEN_FORMS is an element of its own, which makes the --from line three strings: the text up to
  // the opening bracket, the forms, then the closing bracket with the line break. print_lines
  // writes them one after the other, so they come out as one line. The find, count and del texts
  // use the same arrangement.
  static const char* const lines[] = {
      "jldump - Display the last 500 notes in a formatted table\n",
      "\n",
      "Usage: jldump [-d] [-c] [-r] [-a] [-s]\n",
      "\n",
      "Options:\n",
      "  -d, --date      Sort by date/time (newest first)\n",
      "  -c, --category  Sort by category\n",
      "  -r, --reverse   Reverse sort order\n",
      "  -a, --archive   Show archived entries\n",
      "  -s, --simple    Simple output (no box borders)\n",
      "  --from WHEN     Only entries from WHEN on (", WHEN_FORMS, ")\n",
      "  --to WHEN       Only entries up to WHEN\n",
      "  -t, --tag TAG   Only entries that carry TAG (#tag, @name) or a tag below it\n",
      "  --json          One JSON object per entry, every entry\n",
      "  --csv           CSV with a header row, every entry\n",
      "  --wrap          Show long texts whole, on the rows below\n",
      "  --color WHEN    Colour: auto (on a terminal), always or never\n",
      "\n",
      "Output adapts to terminal width automatically.\n",
      "\n",
      "Examples:\n",
      "  jldump           Display the last 500 notes\n",
      "  jldump -s        Simple format (no borders)\n",
      "  jldump -d        Sort by date\n",
      "  jldump -a        Show archived notes\n",
      nullptr};
  print_lines(lines);
}

static void print_find_help() {
  // The same letters differ between commands: -c and -d take a value here and filter by it, while
  // in the jldump text they stand alone and choose the sort order. A line copied from one text to
  // another needs its meaning checked.
  static const char* const lines[] = {
      "jlfind - Search notes by text, category, or date\n",
      "\n",
      "Usage: jlfind [-c CAT] [-d DATE] [-i] [-n] [-s] [-a] [PATTERN]\n",
      "\n",
      "Options:\n",
      "  -c CATEGORY  Filter by category\n",
      "  -d DATE      Filter by date (YYYY-MM-DD)\n",
      "  -i           Case-sensitive search\n",
      "  -n           Show only match count\n",
      "  -s, --simple Simple output (no box borders)\n",
      "  -a, --archive  Search archived entries\n",
      "  --json       One JSON object per match (with -n: the count)\n",
      "  --csv        CSV with a header row (with -n: the count)\n",
      "  -x, --exclude PATTERN  Leave out notes that hold PATTERN\n",
      "  -t, --tag TAG  Only notes that carry TAG (#tag, @name) or a tag below it\n",
      "  -E           PATTERNs are extended regular expressions\n",
      "  --from WHEN  Only notes from WHEN on (", WHEN_FORMS, ")\n",
      "  --to WHEN    Only notes up to WHEN\n",
      "  --category CATEGORY  Same as -c\n",
      "  --date DATE  Same as -d\n",
      "  --wrap       Show long texts whole, on the rows below\n",
      "  --color WHEN Colour matches: auto (on a terminal), always or never\n",
      "\n",
      "Output adapts to terminal width automatically.\n",
      "\n",
      "Examples:\n",
      "  jlfind meeting       Search for 'meeting'\n",
      "  jlfind -s -c Work    Show Work category (simple)\n",
      "  jlfind -a meeting    Search archive\n",
      nullptr};
  print_lines(lines);
}

static void print_count_help() {
  static const char* const lines[] = {
      "jlcount - Display note statistics\n",
      "\n",
      "Usage: jlcount [-c] [-d] [-a]\n",
      "\n",
      "Options:\n",
      "  -c, --category  Count by category\n",
      "  -d, --date      Count by date\n",
      "  -a, --archive   Count archived entries\n",
      "  --json          As one JSON object, every group\n",
      "  --csv           As CSV rows of key and count, every group\n",
      "  --from WHEN     Count from WHEN on (", WHEN_FORMS, ")\n",
      "  --to WHEN       Count up to WHEN\n",
      "  -w, --week      Count by ISO week\n",
      "  -m, --month     Count by month\n",
      "  --calendar [YEAR]  Calendar of YEAR, or of the last twelve months\n",
      "  --color WHEN    Colour: auto (on a terminal), always or never\n",
      "  -t, --tag TAG   Count only entries that carry TAG or a tag below it\n",
      "  --tags          Count per tag, most used first\n",
      "\n",
      "Examples:\n",
      "  jlcount          Total count\n",
      "  jlcount -c       Count per category\n",
      "  jlcount -a -c    Archived by category\n",
      "  jlcount --tags   Every tag and its notes\n",
      "  jlcount --calendar  The last twelve months, day by day, and the streaks\n",
      nullptr};
  print_lines(lines);
}

static void print_del_help() {
  // The -t entry runs over two strings; the second begins with the spaces that line it up under
  // the description, as nothing indents the lines on output.
  static const char* const lines[] = {
      "jldel - Archive (soft-delete) note entries\n",
      "\n",
      "Usage: jldel -n LINE | -d DATE | -l [-y]\n",
      "\n",
      "Options:\n",
      "  -n LINE   Archive entry at line number\n",
      "  -d DATE   Archive all entries on date (YYYY-MM-DD)\n",
      "  -l        Archive the last entry of the file\n",
      "  -y        Skip confirmation\n",
      "  -a        Restore from jotlog.arc instead\n",
      "  --from WHEN  Archive all entries from WHEN on (", WHEN_FORMS, ")\n",
      "  --to WHEN    Archive all entries up to WHEN\n",
      "  -t, --tag TAG  Archive all entries that carry TAG (with -d or a range:\n",
      "               those of it)\n",
      "\n",
      "Notes are moved to jotlog.arc, not permanently deleted.\n",
      "Use jlfind to get line numbers.\n",
      "\n",
      "Examples:\n",
      "  jldel -n 5       Archive line 5\n",
      "  jldel -l -y      Archive last entry (no prompt)\n",
      nullptr};
  print_lines(lines);
}

static void print_merge_help() {
  // jlmerge prints its own usage from print_usage, with the same options in other words, so a
  // changed option has to be edited in both places. The three usage lines are separate because
  // check_request refuses mixtures: --git needs exactly three paths and neither -y nor -n, and
  // --resolve takes nothing beside it.
  static const char* const lines[] = {
      "jlmerge - Merge diverged copies of the notes\n",
      "\n",
      "Usage: jlmerge [-y] [-n] [PATH...]\n",
      "       jlmerge --git BASE OURS THEIRS\n",
      "       jlmerge --resolve\n",
      "\n",
      "Options:\n",
      "  -y        Skip confirmation\n",
      "  -n        List what would change, change nothing\n",
      "  --git     Merge one file as git's merge driver\n",
      "  --resolve Merge the notes again where git left conflict markers\n",
      "\n",
      "Without PATH, merges the conflict copies a sync service left\n",
      "beside the notes and removes them. A PATH is a notes folder,\n",
      "a copy of jotlog.arc (.arc) or a copy of jotlog.csv.\n",
      "Archived anywhere stays archived; nothing is doubled.\n",
      "\n",
      "Examples:\n",
      "  jlmerge -y           Merge the conflict copies\n",
      "  jlmerge -n /backup   Show what a backup folder would add\n",
      nullptr};
  print_lines(lines);
}

static void print_edit_help() {
  // OLD and NEW are written without the leading # in the --retag example, though the tags it shows
  // inside a note have one.
  static const char* const lines[] = {
      "jledit - Change a note; the old version goes to the archive\n",
      "\n",
      "Usage: jledit -n LINE | -l [-c CATEGORY] [--at WHEN] [WORD...]\n",
      "\n",
      "Options:\n",
      "  -n LINE    Change the entry at line number\n",
      "  -l         Change the last entry of the file\n",
      "  -c CAT     New category; also --category\n",
      "  --at WHEN  New date and time (YYYY-MM-DD HH:MM, YYYY-MM-DD, HH:MM)\n",
      "  --retag OLD NEW  Rename tag OLD and those below it in every entry\n",
      "  -y         Skip confirmation (with --retag)\n",
      "  -a, --archive  Rename in the archived entries (with --retag)\n",
      "\n",
      "The words, when given, are the new text; what is not given stays.\n",
      "With nothing to change, the text opens in $VISUAL or $EDITOR.\n",
      "Use jlfind to get line numbers; jldel -a brings an old version back.\n",
      "\n",
      "Examples:\n",
      "  jledit -n 5 Call Bob at 4   New text for line 5\n",
      "  jledit -l -c Work           Last entry in category Work\n",
      "  jledit -n 5                 Edit line 5 in the editor\n",
      "  jledit --retag tax money/tax  #tax/2026 becomes #money/tax/2026\n",
      nullptr};
  print_lines(lines);
}

static void print_sync_help() {
  // The merge driver named here is the --git form of jlmerge, which writes its result over OURS.
  static const char* const lines[] = {
      "jlsync - Keep the notes the same everywhere through git\n",
      "\n",
      "Usage: jlsync [-n]\n",
      "       jlsync --init [REMOTE]\n",
      "\n",
      "Options:\n",
      "  -n        List what would come in and go out, change nothing\n",
      "  --init    Set up this machine's notes folder (once per machine)\n",
      "\n",
      "jlsync commits the notes files, fetches, merges origin's branch\n",
      "with jlmerge as git's merge driver, and pushes. --init makes the\n",
      "notes folder a git repository, sets up the driver, and with\n",
      "REMOTE adds it as origin and merges the notes it holds.\n",
      "\n",
      "Examples:\n",
      "  jlsync --init ssh://host/srv/notes.git   Set up this machine\n",
      "  jlsync                                   Sync now\n",
      nullptr};
  print_lines(lines);
}

// Ties a word the user may type to the function that prints its text. Several rows may share a
// function: jladd and add both lead to print_add_help.
struct HelpCommand {
  // Compared whole and with case, so Add or jla finds nothing. It must not be null, since strcmp
  // reads it unchecked.
  const char* word;
  // Called without a null check, so each row needs a function. It returns nothing; a failed write
  // can only show up later, in finish_output.
  void (*print)();
};

// Searched in order; the help program itself has no entry.
static const HelpCommand COMMANDS[] = {
    {"jladd", print_add_help},     {"add", print_add_help},
    {"jldump", print_dump_help},   {"dump", print_dump_help},
    {"jlfind", print_find_help},   {"find", print_find_help},
    {"jlcount", print_count_help}, {"count", print_count_help},
    {"jldel", print_del_help},     {"del", print_del_help},
    {"jlmerge", print_merge_help}, {"merge", print_merge_help},
    {"jledit", print_edit_help},   {"edit", print_edit_help},
    {"jlsync", print_sync_help},   {"sync", print_sync_help},
    {"-h", print_overview},        {"--help", print_overview},
};

int main(int argc, char** argv) {
  // argc counts the program name too, so below 2 means no word was given. This test must come
  // first, because the code after it reads argv[1] as a string.
  if (argc < 2) {
    print_overview();
    // A help text that did not reach its reader is no success.
    return finish_output() ? 0 : 1;
  }
  // Handled apart from the table because its line is formatted with the version, while the table's
  // functions only print fixed text.
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("jlhelp (jotlog) %s\n", JOTLOG_VERSION);
    return finish_output() ? 0 : 1;
  }
  // The loop takes its length from the array, so a new row needs no end marker, unlike the text
  // arrays. For find, the first five rows fail to match and the sixth calls print_find_help.
  for (const HelpCommand& command : COMMANDS) {
    if (std::strcmp(argv[1], command.word) == 0) {
      command.print();
      // Leaves at the first match, so one run prints one text; arguments after the first are
      // ignored, and jlhelp add find shows only the text for add.
      return finish_output() ? 0 : 1;
    }
  }
  // The typed word is passed as a value and not as the format, so percent signs in it are printed
  // as typed. An empty argument also ends up here and shows as two quotes with nothing between
  // them.
  std::fprintf(stderr, "jlhelp: unknown command '%s'\n", argv[1]);
  // This list is fixed text, not built from COMMANDS, and gives only the full command names; the
  // short words and -h work without being listed.
  std::fputs(
      "Available: jladd, jldump, jlfind, jlcount, jldel, jlmerge, jledit, "
      "jlsync\n",
      stderr);
  // Nothing has gone to standard output on this path, so there is no output to finish and the
  // status is 1 regardless.
  return 1;
}
