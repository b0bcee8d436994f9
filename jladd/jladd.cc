// jladd: stamps one note with the local date and time and appends it to the
// active notes file, creating the notes directory when it is missing.

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "entry.h"
#include "host.h"
#include "store_location.h"
#include "text_file.h"

static const char DEFAULT_CATEGORY[] = "General";

static void print_usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [-c category] message\n", prog);
  std::fprintf(stderr,
               "  -c category  Optional category (max 10 chars, default: %s)\n",
               DEFAULT_CATEGORY);
  std::fputs(
      "  message      Required message text (max 80 chars). Wrapped in "
      "double-quotes.\n",
      stderr);
}

// Copies at most max characters of src into dest, each CR or LF as a space,
// so that the entry stays one line; returns the count copied.
static std::size_t copy_field(char* dest, const char* src, std::size_t max) {
  std::size_t n = 0;
  for (; n < max && src[n] != '\0'; n++)
    dest[n] = (src[n] == '\r' || src[n] == '\n') ? ' ' : src[n];
  return n;
}

static int write_failed(const char* path) {
  std::fprintf(stderr, "Error: Cannot write file %s\n", path);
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

// Appends line to the locked file at fd and closes fd. When any step fails
// the file is truncated back to its old size, so no half line stays.
static int write_locked(int fd, const char* path, const char* dir,
                        bool new_dir, const char* line, std::size_t len) {
  FileInfo st;
  // The spare descriptor keeps the file and its lock ours while the close
  // of fd is checked, so that a failed close can still be undone.
  int spare = duplicate_file(fd);
  if (spare < 0 || !open_file_info(fd, &st)) {
    if (spare >= 0) (void)close_file(spare);
    (void)close_file(fd);
    return write_failed(path);
  }
  bool ok = true;
  // A last line without its break (written by hand) must not swallow ours.
  if (st.size > 0) {
    char last = '\n';
    ok = read_file_at(fd, &last, 1, st.size - 1) == 1;
    if (ok && last != '\n') ok = write_all(fd, "\r\n", 2);
  }
  ok = ok && write_all(fd, line, len) && sync_file(fd);
  // An empty file may be one that this run or another just created, whose
  // name is not on the disk yet: under the lock, the first entry's run
  // syncs it. A notes directory this run found missing is synced into its
  // parent the same way.
  if (ok && st.size == 0) ok = sync_holding_dir(path);
  if (ok && new_dir) ok = sync_parent_dir(dir);
  if (!close_file(fd)) ok = false;
  if (!ok && truncate_open_file(spare, st.size)) (void)sync_file(spare);
  (void)close_file(spare);
  return ok ? 1 : write_failed(path);
}

static int append_entry(const char* category, const char* message) {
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

  char cat[CATEGORY_LEN + 1];
  std::size_t n = copy_field(cat, category, CATEGORY_LEN);
  std::memset(cat + n, ' ', CATEGORY_LEN - n);
  cat[CATEGORY_LEN] = '\0';
  char text[TEXT_LEN + 1];
  text[copy_field(text, message, TEXT_LEN)] = '\0';

  char dir[MAX_DIR_LEN];
  if (!resolve_notes_dir(dir, sizeof dir)) return 0;
  bool new_dir = false;
  if (!ensure_notes_dir(dir, &new_dir)) return 0;
  char path[MAX_PATH_LEN];
  std::snprintf(path, sizeof path, "%s%c%s", dir, PATH_SEPARATOR,
                ACTIVE_FILE_NAME);

  int fd = -1;
  if (!open_locked(path, OpenFor::appending, &fd)) {
    std::fprintf(stderr, "Error: Cannot open file %s\n", path);
    return 0;
  }
  char line[DATE_LEN + TIME_LEN + CATEGORY_LEN + TEXT_LEN + 8];
  int len = std::snprintf(line, sizeof line, "%s,%s,%s,\"%s\"\r\n", date, time,
                          cat, text);
  if (!write_locked(fd, path, dir, new_dir, line,
                    static_cast<std::size_t>(len)))
    return 0;
  std::printf("Entry added to %s\n", path);
  return 1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jladd";
  const char* category = DEFAULT_CATEGORY;
  const char* message = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-c") == 0) {
      if (i + 1 >= argc) {
        std::fputs("Error: -c option requires an argument\n", stderr);
        print_usage(prog);
        return 1;
      }
      category = argv[++i];
      continue;
    }
    message = argv[i];
    break;
  }
  if (message == nullptr || message[0] == '\0') {
    std::fputs("Error: Message is required\n", stderr);
    print_usage(prog);
    return 1;
  }
  return append_entry(category, message) ? 0 : 1;
}
