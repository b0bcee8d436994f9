// jladd: stamps one note with the local date and time and appends it to the
// active notes file, creating the notes directory when it is missing.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli.h"
#include "conflict_copies.h"
#include "data_file.h"
#include "entry.h"
#include "host.h"
#include "new_note.h"
#include "store_location.h"
#include "text_file.h"

static const char DEFAULT_CATEGORY[] = "General";

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [-c category] message\n", prog);
  std::fprintf(out,
               "  -c category  Optional category (max 10 chars, default: %s)\n",
               DEFAULT_CATEGORY);
  std::fputs(
      "  message      Required message text (max 125 chars). Wrapped in "
      "double-quotes.\n",
      out);
  std::fputs("  --category category  Same as -c\n", out);
}

static int write_failed(const char* path, int err) {
  std::fprintf(stderr, "Error: Cannot write file %s: %s\n", path,
               std::strerror(err));
  return 0;
}

// Syncs the directory that holds the file at path, links followed, so that
// a name just made in it survives a crash. Returns 1 or 0.
static int sync_holding_dir(const char* path) {
  FileInfo info;
  char real[PATH_MAX];
  if (!file_info(path, &info)) return 0;
  if (!info.is_link) return sync_parent_dir(path);
  return resolve_link(path, real, sizeof real) && sync_parent_dir(real);
}

// Syncs the parent of each of the levels directory levels that ensure_notes_dir
// made, from dir upwards, so that each new name survives a crash. Returns 1
// or 0.
static int sync_new_levels(const char* dir, int levels) {
  char level[MAX_DIR_LEN];
  std::snprintf(level, sizeof level, "%s", dir);
  for (int i = 0; i < levels; i++) {
    if (!sync_parent_dir(level)) return 0;
    level[parent_dir_length(level, std::strlen(level))] = '\0';
  }
  return 1;
}

// Appends line to the locked file at fd and closes fd. When any step fails
// the file is truncated back to its old size, so no half line stays.
static int write_locked(int fd, const char* path, const char* dir,
                        int new_levels, const char* line, std::size_t len) {
  FileInfo st;
  // The spare descriptor keeps the file and its lock ours while the close
  // of fd is checked, so that a failed close can still be undone.
  int spare = duplicate_file(fd);
  if (spare < 0 || !open_file_info(fd, &st)) {
    int err = errno;
    if (spare >= 0) (void)close_file(spare);
    (void)close_file(fd);
    return write_failed(path, err);
  }
  bool ok = true;
  // A last line without its break (written by hand) must not swallow ours.
  if (st.size > 0) {
    char last = '\n';
    long long got = read_file_at(fd, &last, 1, st.size - 1);
    if (got == 0) errno = EIO;
    ok = got == 1;
    if (ok && last != '\n') ok = write_all(fd, "\r\n", 2);
  }
  ok = ok && write_all(fd, line, len) && sync_file(fd);
  // An empty file may be one that this run or another just created, whose
  // name is not on the disk yet: under the lock, the first entry's run
  // syncs it. The notes directory and the levels above it that this run
  // found missing are synced into their parents the same way.
  if (ok && st.size == 0) ok = sync_holding_dir(path);
  if (ok) ok = sync_new_levels(dir, new_levels);
  int err = ok ? 0 : errno;
  if (!close_file(fd) && ok) {
    err = errno;
    ok = false;
  }
  if (!ok && truncate_open_file(spare, st.size)) (void)sync_file(spare);
  (void)close_file(spare);
  return ok ? 1 : write_failed(path, err);
}

static int append_entry(const char* category, const NoteText& message) {
  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    std::fputs("Error: Cannot get current time\n", stderr);
    return 0;
  }
  std::tm local;
  if (!local_time(now, &local)) {
    std::fputs("Error: Cannot convert time\n", stderr);
    return 0;
  }
  char date[DATE_LEN + 1];
  char time[TIME_LEN + 1];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M", &local);
  NewNote note;
  form_note(date, time, category, message, &note);

  char dir[MAX_DIR_LEN];
  bool by_default = false;
  if (!resolve_notes_dir(dir, sizeof dir, &by_default)) return 0;
  notice_conflict_copies(dir);
  int new_levels = 0;
  if (!ensure_notes_dir(dir, by_default, &new_levels)) return 0;
  char path[MAX_PATH_LEN];
  std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR,
                ACTIVE_FILE_NAME);

  int fd = -1;
  if (!open_locked(path, OpenFor::appending, &fd)) {
    std::fprintf(stderr, "Error: Cannot open file %s: %s\n", path,
                 data_file_reason(errno));
    return 0;
  }
  if (!write_locked(fd, path, dir, new_levels, note.line, note.len)) return 0;
  std::printf("Entry added to %s\n", path);
  print_cut_notices("jladd", note);
  return 1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jladd";
  // Help and version count only as the first argument: later they are
  // words of the message.
  if (argc > 1 && is_option(argv[1], "-h", "--help")) {
    print_usage(stdout, prog);
    return finish_output() ? 0 : 1;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
    return print_version("jladd") ? 0 : 1;
  const char* category = DEFAULT_CATEGORY;
  int first_word = argc;
  for (int i = 1; i < argc; i++) {
    if (is_option(argv[i], "-c", "--category")) {
      if (i + 1 >= argc) {
        std::fputs("Error: -c option requires an argument\n", stderr);
        print_usage(stderr, prog);
        return 1;
      }
      category = argv[++i];
      continue;
    }
    first_word = std::strcmp(argv[i], "--") == 0 ? i + 1 : i;
    break;
  }
  NoteText message;
  join_words(argv + first_word, argc - first_word, &message);
  if (message.len == 0) {
    std::fputs("Error: Message is required\n", stderr);
    print_usage(stderr, prog);
    return 1;
  }
  if (!check_category(category)) return 1;
  return append_entry(category, message) ? 0 : 1;
}
