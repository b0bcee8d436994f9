/*
 * Implements the host interface on POSIX system calls: paths and file identity, locking and
 * syncing, links and folders, the terminal, and child processes. Most calls return 1 for success
 * and 0 for failure, hand results back through pointers, and leave the reason in errno where a
 * system call failed, so the code saves errno around cleanup that could overwrite it. Child
 * processes run in one of two ways: an interactive command gets the terminal, while a plain
 * program gets no input and can have its output collected in memory.
 */
#include "host.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Follows links, so a dangling link counts as missing, and so does a path that stat may not reach
// for any other reason.
PathKind path_kind(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return PathKind::missing;
  return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
}

int make_dir(const char* path, unsigned mode) {
  return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 1 : 0;
}

// Returns how many parts were set, 0 when no base folder is known. The parts are not joined here:
// HOME=/home/u gives "/home/u" and ".local/share/jotlog". The first part points into the
// environment, so it must be used before that variable changes.
int default_notes_dir(const char* parts[2]) {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') {
    parts[0] = data;
    parts[1] = "jotlog";
    return 2;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return 0;
  parts[0] = home;
  parts[1] = ".local/share/jotlog";
  return 2;
}

static int open_flags(OpenFor how) {
  switch (how) {
    case OpenFor::reading:
      return O_RDONLY;
    case OpenFor::appending:
      break;
  }
  // O_APPEND puts each write at the current end of the file, wherever reads or seeks have left the
  // offset. Read access lets the same descriptor look at what is already there.
  return O_RDWR | O_APPEND | O_CREAT;
}

int open_file(const char* path, OpenFor how, int* fd) {
  // Non-blocking: a FIFO without a writer, or a device waiting for a
  // line, must not hold the open up before its type can be checked.
  int f = open(path, open_flags(how) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (f < 0) return 0;
  *fd = f;
  return 1;
}

// Undoes the O_NONBLOCK that open_file sets, once the caller knows what it has opened. The flags
// are read first so that others, such as O_APPEND, survive the change.
int make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 1 : 0;
}

// Inode numbers repeat across file systems, so only the pair of device and inode identifies a
// file.
static void id_of(const struct stat& st, FileId* id) {
  id->device = static_cast<unsigned long long>(st.st_dev);
  id->index = static_cast<unsigned long long>(st.st_ino);
}

int file_id(int fd, FileId* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  id_of(st, id);
  return 1;
}

// Compared with file_id of an open descriptor, this tells whether the path still leads to that
// same file, for instance after a rename has replaced it.
int path_file_id(const char* path, FileId* id) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  id_of(st, id);
  return 1;
}

// Waits without limit, and a signal only restarts the wait. The lock belongs to the open file
// itself, so the id is not needed here and *fd stays as it was.
int lock_file(int* fd, const FileId&) {
  while (flock(*fd, LOCK_EX) != 0) {
    if (errno != EINTR) return 0;
  }
  return 1;
}

// Nothing to do: a flock lock ends when the last descriptor sharing that open file is closed.
void unlock_file() {}

long long read_file(int fd, char* dest, std::size_t len) {
  return read(fd, dest, len);
}

// Leaves the descriptor's own offset where it is, unlike seek_file followed by read_file.
long long read_file_at(int fd, char* dest, std::size_t len, long long offset) {
  return pread(fd, dest, len, static_cast<off_t>(offset));
}

// May write fewer than len bytes; the caller has to compare the returned count and carry on from
// there.
long long write_file(int fd, const char* data, std::size_t len) {
  return write(fd, data, len);
}

long long seek_file(int fd, long long offset, int whence) {
  return lseek(fd, static_cast<off_t>(offset), whence);
}

int duplicate_file(int fd) { return dup(fd); }

int truncate_open_file(int fd, long long size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 1 : 0;
}

int local_time(std::time_t t, std::tm* local) {
  return localtime_r(&t, local) != nullptr ? 1 : 0;
}

int sync_file(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return 0;
  }
  return 1;
}

// Flushes the folder that holds path, as a new or renamed entry may not outlast a crash until its
// folder is synced. For "a/b/" the trailing separator is dropped, slash becomes 2 and the folder
// is "a"; "x" gives "." and "/x" gives "/".
int sync_parent_dir(const char* path) {
  char dir[PATH_MAX];
  std::size_t end = std::strlen(path);
  while (end > 1 && path[end - 1] == PATH_SEPARATOR) end--;
  std::size_t slash = end;
  while (slash > 0 && path[slash - 1] != PATH_SEPARATOR) slash--;
  if (slash == 0) {
    std::strcpy(dir, ".");
  } else if (slash == 1) {
    std::strcpy(dir, "/");
  } else {
    std::size_t n = slash - 1;
    if (n >= sizeof dir) return 0;
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = sync_file(fd);
  if (close(fd) != 0) ok = 0;
  return ok;
}

static void fill_info(const struct stat& st, FileInfo* info) {
  info->exists = true;
  info->regular = S_ISREG(st.st_mode);
  info->directory = S_ISDIR(st.st_mode);
  info->mode = st.st_mode & 07777;
  info->size = st.st_size;
}

// A missing file is a successful answer with exists false; 0 means that the question could not be
// answered. A dangling link returns 1 with is_link true and exists false. For other links the
// remaining fields describe the target.
int file_info(const char* path, FileInfo* info) {
  struct stat st;
  *info = FileInfo{};
  if (lstat(path, &st) != 0) return errno == ENOENT ? 1 : 0;
  info->is_link = S_ISLNK(st.st_mode);
  if (info->is_link && stat(path, &st) != 0) return errno == ENOENT ? 1 : 0;
  fill_info(st, info);
  return 1;
}

int open_file_info(int fd, FileInfo* info) {
  struct stat st;
  *info = FileInfo{};
  if (fstat(fd, &st) != 0) return 0;
  fill_info(st, info);
  return 1;
}

// Follows the path of a missing file by hand, as realpath stops there:
// each link's target is taken relative to the folder that holds the link,
// up to the first name that does not exist, whose folder is then resolved.
static int resolve_dangling_link(const char* path, char* dest,
                                 std::size_t capacity) {
  char name[PATH_MAX];
  if (std::strlen(path) >= sizeof name) return 0;
  std::strcpy(name, path);
  for (int hops = 0;; hops++) {
    struct stat st;
    if (lstat(name, &st) != 0) {
      if (errno != ENOENT) return 0;
      break;
    }
    // A name that exists and is no link means there is nothing dangling to resolve. The limit of
    // 40 followed links ends a cycle.
    if (!S_ISLNK(st.st_mode) || hops == 40) return 0;
    char target[PATH_MAX];
    ssize_t n = readlink(name, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    char* slash = std::strrchr(name, '/');
    // A relative target replaces only the last name: "/a/l" pointing to "b/c" has dir_len 3 and
    // becomes "/a/b/c". An absolute target, or a name without a slash, is replaced whole.
    std::size_t dir_len = target[0] == '/' || slash == nullptr
                              ? 0
                              : static_cast<std::size_t>(slash - name) + 1;
    if (dir_len + static_cast<std::size_t>(n) >= sizeof name) return 0;
    std::memcpy(name + dir_len, target, static_cast<std::size_t>(n) + 1);
  }
  char* slash = std::strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  char dir[PATH_MAX];
  // Directly under the root, dir stays empty because the join below adds the slash itself.
  if (slash == name) {
    dir[0] = '\0';
  } else {
    // Cutting name at the slash leaves base intact, as it points just past it.
    if (slash != nullptr) *slash = '\0';
    if (realpath(slash != nullptr ? name : ".", dir) == nullptr) return 0;
  }
  std::size_t dir_len = std::strlen(dir);
  std::size_t base_len = std::strlen(base);
  // Counts the joining slash, and >= keeps a byte for the terminator: "/a" and "b" need a capacity
  // of 5.
  if (dir_len + 1 + base_len >= capacity) return 0;
  std::memcpy(dest, dir, dir_len);
  dest[dir_len] = '/';
  std::memcpy(dest + dir_len + 1, base, base_len + 1);
  return 1;
}

// realpath handles whatever exists in full; only ENOENT leads to the walk by hand. A result that
// does not fit is refused, never cut short.
int resolve_link(const char* path, char* dest, std::size_t capacity) {
  char full[PATH_MAX];
  if (realpath(path, full) == nullptr) {
    return errno == ENOENT ? resolve_dangling_link(path, dest, capacity) : 0;
  }
  std::size_t n = std::strlen(full);
  if (n >= capacity) return 0;
  std::memcpy(dest, full, n + 1);
  return 1;
}

int list_dir(const char* dir, void (*each)(void* context, const char* name),
             void* context) {
  DIR* d = opendir(dir);
  if (d == nullptr) return 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every round because the callback may have changed it.
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    // The name lives in readdir's buffer, so a callback that wants to keep it must copy it.
    const char* n = e->d_name;
    if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) each(context, n);
  }
  int err = errno;
  closedir(d);
  errno = err;
  return err == 0 ? 1 : 0;
}

// Anonymous pages arrive zero-filled, so the table starts out cleared. free_table needs the same
// byte count to unmap all of it.
void* alloc_table(std::size_t bytes) {
  void* table = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (table == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)madvise(table, bytes, MADV_HUGEPAGE);  // a hint: fine without
#endif
  return table;
}

void free_table(void* table, std::size_t bytes) {
  if (table != nullptr) (void)munmap(table, bytes);
}

// A file that is already gone counts as removed, so a repeated call succeeds.
int remove_file(const char* path) {
  return unlink(path) == 0 || errno == ENOENT ? 1 : 0;
}

// O_EXCL makes an existing name, even a dangling link, fail with EEXIST, so a file is never taken
// over from someone else.
int create_new_file(const char* path, unsigned mode, int* fd) {
  int f = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               mode & 07777);
  if (f < 0) return 0;
  // The umask may have taken bits away.
  if (fchmod(f, mode & 07777) != 0) {
    close(f);
    unlink(path);
    return 0;
  }
  *fd = f;
  return 1;
}

int same_file(int a, int b, bool* same) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return 0;
  *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return 1;
}

int close_file(int fd) { return close(fd) == 0 ? 1 : 0; }

bool is_terminal(int fd) { return isatty(fd) == 1; }

bool terminal_shows_color(int fd) { return is_terminal(fd); }

void write_stdout_as_bytes() {}

void read_stdin_as_bytes() {}

// Returns -1 when fd is no terminal, 0 when a terminal does not tell its size, and otherwise its
// width in columns.
int terminal_size(int fd) {
  if (!isatty(fd)) return -1;
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// "UTF-8" as glibc names it; "utf8" and "UTF8" as other systems may.
static bool is_utf8_codeset(const char* codeset) {
  const char* want = "utf8";
  for (const char* c = codeset; *c != '\0'; c++) {
    if (*c == '-') continue;
    char lower = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    // Characters left over after a full match fail here, and a codeset that is too short fails at
    // the end. "UTF-8" passes with its dash skipped, while "UTF-16" stops at '1' against '8'.
    if (*want == '\0' || lower != *want) return false;
    want++;
  }
  return *want == '\0';
}

// Has to run before char_columns, since wcwidth answers according to the LC_CTYPE locale set here.
// That locale stays set for the whole process even when the result is false.
bool use_environment_ctype() {
  return std::setlocale(LC_CTYPE, "") != nullptr &&
         is_utf8_codeset(nl_langinfo(CODESET));
}

// -1 stands for a character that cannot be printed, 0 for one that takes no column of its own.
int char_columns(char32_t cp) { return wcwidth(static_cast<wchar_t>(cp)); }

int rename_file(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? 1 : 0;
}

// Succeeds only once the new size has been synced and the close went well. O_NOFOLLOW refuses a
// path whose last name is a link.
int truncate_file(const char* path, long long size) {
  int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = ftruncate(fd, size) == 0 && sync_file(fd);
  if (close(fd) != 0) ok = 0;
  return ok;
}

int create_temp_file(char* path, std::size_t capacity, int* fd) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || dir[0] != '/') dir = "/tmp";
  // The suffix tells an editor it holds plain text.
  int n = std::snprintf(path, capacity, "%s/jotlog-XXXXXX.txt", dir);
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
    errno = ENAMETOOLONG;
    return 0;
  }
  // The 4 is the length of ".txt", which must stay behind the six X characters that are replaced
  // in path itself.
  int f = mkostemps(path, 4, O_CLOEXEC);
  if (f < 0) return 0;
  *fd = f;
  return 1;
}

// Gives the child the terminal as descriptor fd when fd is not one now, so
// that an editor works under a pipe; without a terminal fd stays.
static void attach_terminal(int fd, int flags) {
  if (isatty(fd)) return;
  int t = open("/dev/tty", flags | O_CLOEXEC);
  if (t < 0) return;
  // The copy made by dup2 does not inherit close-on-exec, so it stays open in the program while t
  // does not.
  dup2(t, fd);
  close(t);
}

const char* default_editor() { return "vi"; }

int run_command_on(const char* command, const char* file, int* status) {
  // The value may hold arguments and quotes of its own: the shell reads
  // it, and the file follows as "$@", never read as shell words.
  char script[4096];
  // For the command "vi -R" the script is vi -R "$@", so a file name with spaces still arrives as
  // one argument.
  int n = std::snprintf(script, sizeof script, "%s \"$@\"", command);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof script) {
    errno = E2BIG;
    return 0;
  }
  // As system(3) does: a ^C at the terminal is the editor's to handle.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals stay ignored across exec, so the child must put the old handling back before
    // it starts the shell.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    attach_terminal(0, O_RDONLY);
    attach_terminal(1, O_WRONLY);
    // The second "sh" fills $0, which makes file the first argument that "$@" expands to.
    execl("/bin/sh", "sh", "-c", script, "sh", file,
          static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(127);
  }
  int err = errno;
  int wstatus = 0;
  pid_t got = -1;
  if (pid > 0) {
    do got = waitpid(pid, &wstatus, 0);
    while (got < 0 && errno == EINTR);
    // Kept because restoring the signal handling below may change errno.
    err = errno;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (pid < 0 || got < 0) {
    errno = err;
    return 0;
  }
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus)
                               : 128 + WTERMSIG(wstatus);
  return 1;
}

// A negative fd means nothing is owned. The result of close is dropped here, so code that must
// know of a failed close has to do it itself and clear fd.
FdGuard::~FdGuard() {
  if (fd >= 0) close(fd);
}

ProgramOutput::~ProgramOutput() { std::free(data); }

// Reads the pipe fd to its end into out. Returns 1, or 0 with errno set.
static int gather_output(int fd, ProgramOutput* out) {
  for (;;) {
    // Keeps at least 65536 bytes free for each read, growing from 0 to 65536, then 196608. If
    // realloc fails, the old block still belongs to out and its destructor frees it.
    if (out->capacity - out->len < 65536) {
      std::size_t grown = out->capacity * 2 + 65536;
      auto* data = static_cast<char*>(std::realloc(out->data, grown));
      if (data == nullptr) {
        errno = ENOMEM;
        return 0;
      }
      out->data = data;
      out->capacity = grown;
    }
    ssize_t n = read(fd, out->data + out->len, out->capacity - out->len);
    if (n > 0) {
      out->len += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return 1;
    } else if (errno != EINTR) {
      return 0;
    }
  }
}

// The child's side: its descriptors set, then the program. A failed exec
// sends its errno back through report, which closes on a good one.
[[noreturn]] static void start_child(const char* const* argv,
                                     const char* const* env, int out_fd,
                                     int report, bool quiet) {
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) dup2(null, 0);
  if (null >= 0 && quiet) dup2(null, 2);
  if (out_fd >= 0) dup2(out_fd, 1);
  // Runs in the child only, so the parent's environment stays unchanged.
  for (; env != nullptr && *env != nullptr; env++)
    putenv(const_cast<char*>(*env));
  execvp(argv[0], const_cast<char* const*>(argv));
  int err = errno;
  ssize_t ignored = write(report, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

int run_program(const char* const* argv, const char* const* env,
                ProgramOutput* out, int* status, bool quiet) {
  int report[2];
  int pipe_out[2] = {-1, -1};
  // Both ends close on exec, which turns the pipe into a signal: end of file means that the
  // program started, a whole int is the errno of a failed exec.
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  if (out != nullptr && pipe2(pipe_out, O_CLOEXEC) != 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    errno = err;
    return 0;
  }
  pid_t pid = fork();
  if (pid == 0) start_child(argv, env, pipe_out[1], report[1], quiet);
  int err = errno;
  // The parent must drop its own write ends, or its reads below would never see the end of the
  // pipes.
  close(report[1]);
  if (pipe_out[1] >= 0) close(pipe_out[1]);
  int gathered = 1;
  if (pid > 0 && out != nullptr) {
    // Drained before waiting, since a child blocked on a full pipe would never exit.
    gathered = gather_output(pipe_out[0], out);
    if (!gathered) err = errno;
  }
  if (pipe_out[0] >= 0) close(pipe_out[0]);
  int exec_err = 0;
  ssize_t got_err = pid > 0 ? read(report[0], &exec_err, sizeof exec_err) : 0;
  close(report[0]);
  int wstatus = 0;
  if (pid > 0) {
    // The child is reaped even when exec or gathering failed, so that no zombie is left.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  // Tells a program that could not be started, reported as 0 with its errno, from one that ran and
  // itself exited with 127.
  if (pid < 0 || !gathered || got_err == sizeof exec_err) {
    errno = got_err == sizeof exec_err ? exec_err : err;
    return 0;
  }
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus)
                               : 128 + WTERMSIG(wstatus);
  return 1;
}

int own_program_path(char* dest, std::size_t capacity) {
  ssize_t n = readlink("/proc/self/exe", dest, capacity);
  // readlink neither terminates its result nor reports a cut, so a length that fills the buffer is
  // refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= capacity) return 0;
  dest[n] = '\0';
  return 1;
}

void machine_name(char* dest, std::size_t capacity) {
  if (gethostname(dest, capacity) != 0 || dest[0] == '\0')
    std::snprintf(dest, capacity, "localhost");
  // A truncated host name may come without a terminator. capacity must be at least 1.
  dest[capacity - 1] = '\0';
}

// Leans towards true: if dir cannot be resolved or /proc cannot be opened, the program is assumed
// to be running there.
bool program_may_run_in(const char* program, const char* dir) {
  char want[PATH_MAX];
  if (realpath(dir, want) == nullptr) return true;
  std::size_t want_len = std::strlen(want);
  DIR* procs = opendir("/proc");
  if (procs == nullptr) return true;
  bool found = false;
  struct dirent* p;
  while (!found && (p = readdir(procs)) != nullptr) {
    if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
    char path[320];
    char name[64] = {};
    std::snprintf(path, sizeof path, "/proc/%s/comm", p->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // gone
    ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n <= 0) continue;
    if (name[n - 1] == '\n') name[n - 1] = '\0';
    // The kernel keeps only 15 characters in comm, so a longer program name would never match.
    if (std::strcmp(name, program) != 0) continue;
    char cwd[PATH_MAX];
    std::snprintf(path, sizeof path, "/proc/%s/cwd", p->d_name);
    ssize_t k = readlink(path, cwd, sizeof cwd - 1);
    // A process whose folder cannot be read may be at work anywhere.
    if (k < 0) {
      // ENOENT means that the process ended in the meantime; any other failure ends the search
      // with true.
      found = errno != ENOENT;
      continue;
    }
    cwd[k] = '\0';
    // The check after the prefix keeps to whole names: "/a/b" matches "/a/b" and "/a/b/c" but not
    // "/a/bc".
    found = std::strncmp(cwd, want, want_len) == 0 &&
            (cwd[want_len] == '\0' || cwd[want_len] == '/');
  }
  closedir(procs);
  return found;
}
