/*
 * Lets the user change a text in an editor by way of a temporary file and takes back the first
 * line. edit_text writes the file, runs the editor on it, and reads it only if the editor ended
 * with status 0. The EditFile in edit_text owns the temporary, so each return after its creation
 * also removes it.
 */
#include "editor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "messages.h"
#include "text_file.h"

const char* editor_command() {
  const char* names[] = {"VISUAL", "EDITOR"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return default_editor();
}

// The temporary, removed when it goes out of scope whatever happened.
struct EditFile {
  // Holds no usable path until made is true, which is why the destructor tests made first.
  char path[PATH_MAX];
  bool made = false;
  EditFile() = default;
  EditFile(const EditFile&) = delete;
  EditFile& operator=(const EditFile&) = delete;
  ~EditFile() {
    if (made) (void)remove_file(path);
  }
};

static int write_edit_file(EditFile* file, const char* text) {
  int fd = -1;
  if (!create_temp_file(file->path, sizeof file->path, &fd)) {
    std::fprintf(stderr, "Error: Cannot create a temporary file: %s\n",
                 std::strerror(errno));
    return 0;
  }
  // Set before the first write, so that a file left half written is removed too.
  file->made = true;
  std::size_t len = std::strlen(text);
  bool ok = len == 0 || (write_all(fd, text, len) && write_all(fd, "\n", 1));
  int err = errno;
  // The descriptor is closed whether or not the writes worked. A close error is reported only when
  // nothing failed before it, so the message names the first cause.
  if (!close_file(fd) && ok) {
    ok = false;
    err = errno;
  }
  if (!ok)
    std::fprintf(stderr, "Error: Cannot write file %s: %s\n", file->path,
                 std::strerror(err));
  return ok ? 1 : 0;
}

// Reads the first line of the file at path into line, as edit_text says.
static int read_first_line(const char* path, char* line, std::size_t capacity,
                           std::size_t* kept) {
  int fd = -1;
  if (!open_file(path, OpenFor::reading, &fd) || !make_blocking(fd)) {
    int err = errno;
    if (fd >= 0) (void)close_file(fd);
    print_read_error(path, err);
    return 0;
  }
  FdGuard guard(fd);
  // Static, so one reader serves all calls and must be set up again for each; two calls must not
  // overlap.
  static LineReader reader;
  line_reader_init(&reader, fd);
  std::size_t n = 0;
  for (;;) {
    TextLine piece;
    int r = next_line(&reader, &piece);
    if (r < 0) {
      print_read_error(path, errno);
      return 0;
    }
    if (r == 0) break;
    bool last = ends_line(piece);
    std::size_t len = piece.len;
    if (last && piece.data[len - 1] == '\n') len--;
    // Takes what still fits, with one byte kept for the closing zero. With a capacity of 129, a
    // line of 300 characters keeps 128; the rest is read up to the line's end and dropped.
    std::size_t take = len < capacity - 1 - n ? len : capacity - 1 - n;
    std::memcpy(line + n, piece.data, take);
    n += take;
    if (last) break;
  }
  *kept = n;
  return 1;
}

int edit_text(const char* text, char* line, std::size_t capacity,
              bool* empty) {
  EditFile file;
  if (!write_edit_file(&file, text)) return 0;
  const char* editor = editor_command();
  // What this process has written must come before what the editor shows.
  std::fflush(stdout);
  std::fflush(stderr);
  int status = 0;
  if (!run_command_on(editor, file.path, &status)) {
    std::fprintf(stderr, "Error: Cannot run editor '%s': %s\n", editor,
                 std::strerror(errno));
    return 0;
  }
  if (status != 0) {
    std::fprintf(stderr, "Error: Editor '%s' exited with status %d\n", editor,
                 status);
    return 0;
  }
  std::size_t n = 0;
  if (!read_first_line(file.path, line, capacity, &n)) return 0;
  // A NUL would end the text early: it is a space, as from a pipe.
  std::replace(line, line + n, '\0', ' ');
  // n is at most capacity - 1, so the zero fits. The strspn below equals n only if every byte kept
  // is a space or a tab; for an empty line both are 0.
  line[n] = '\0';
  *empty = std::strspn(line, " \t") == n;
  return 1;
}
