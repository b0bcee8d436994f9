#include "host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Paths arrive in the ANSI code page, as the C runtime hands out argv and
// the environment; the system calls below take UTF-16.
struct WidePath {
  wchar_t text[1024];
};

static int widen(const char* path, WidePath* wide) {
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide->text,
                              static_cast<int>(sizeof wide->text / sizeof(wchar_t)));
  if (n == 0) {
    errno = ENAMETOOLONG;
    return 0;
  }
  return 1;
}

static void set_errno_from_system() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
  }
}

static HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Every data file is shared for deletion, so that the archive program can
// rename a new file over one that another program holds open.
constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path with CreateFileW and wraps the handle in a C runtime
// descriptor in binary mode. crt_flags: _O_RDONLY and/or _O_APPEND.
static int open_handle(const char* path, DWORD access, DWORD disposition,
                       int crt_flags, int* fd) {
  WidePath wide;
  if (!widen(path, &wide)) return 0;
  HANDLE h = CreateFileW(wide.text, access, SHARE_ALL, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A directory is refused as access denied; say what it is instead.
    DWORD attrs = GetLastError() == ERROR_ACCESS_DENIED
                      ? GetFileAttributesW(wide.text)
                      : INVALID_FILE_ATTRIBUTES;
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      errno = EISDIR;
    else
      set_errno_from_system();
    return 0;
  }
  int f = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags);
  if (f < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return 0;
  }
  *fd = f;
  return 1;
}

PathKind path_kind(const char* path) {
  WidePath wide;
  if (!widen(path, &wide)) return PathKind::missing;
  DWORD attrs = GetFileAttributesW(wide.text);
  if (attrs == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::directory
                                            : PathKind::other;
}

int make_dir(const char* path, unsigned) {
  WidePath wide;
  if (!widen(path, &wide)) return 0;
  if (CreateDirectoryW(wide.text, nullptr)) return 1;
  set_errno_from_system();
  return 0;
}

int default_notes_dir(const char* parts[2]) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || local[0] == '\0') return 0;
  parts[0] = local;
  parts[1] = "jotlog";
  return 2;
}

int open_file(const char* path, OpenFor how, int* fd) {
  if (how == OpenFor::appending)
    return open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                       _O_APPEND, fd);
  return open_handle(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, fd);
}

// Handles are not opened for overlapped use: nothing to switch back.
int make_blocking(int) { return 1; }

static int handle_id(HANDLE h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(h, &data)) {
    set_errno_from_system();
    return 0;
  }
  id->device = data.dwVolumeSerialNumber;
  id->index = (static_cast<unsigned long long>(data.nFileIndexHigh) << 32) |
              data.nFileIndexLow;
  return 1;
}

int file_id(int fd, FileId* id) { return handle_id(handle_of(fd), id); }

int path_file_id(const char* path, FileId* id) {
  WidePath wide;
  if (!widen(path, &wide)) return 0;
  // No access asked: only the file's information is read.
  HANDLE h = CreateFileW(wide.text, 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return 0;
  }
  int ok = handle_id(h, id);
  CloseHandle(h);
  return ok;
}

// The lock is a named mutex per file, not a byte-range lock (LockFileEx):
// that one lives in an open handle, and Windows refuses to rename a file
// over one that is open, so the archive program could not replace the
// file it holds locked. The mutex is the process's until it ends.
static HANDLE g_lock = nullptr;  // the last lock taken
static FileId g_locked_id;
static HANDLE g_waited = nullptr;  // the lock the last lock_file waited for

static HANDLE wait_for_lock(const FileId& id) {
  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0],
                L"Local\\jotlog-%08lx-%08lx%08lx",
                static_cast<unsigned long>(id.device),
                static_cast<unsigned long>(id.index >> 32),
                static_cast<unsigned long>(id.index & 0xFFFFFFFFu));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    set_errno_from_system();
    return nullptr;
  }
  // An abandoned mutex is still ours: its holder ended, and every holder
  // leaves both files whole at every moment.
  DWORD r = WaitForSingleObject(mutex, INFINITE);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return mutex;
  CloseHandle(mutex);
  errno = EIO;
  return nullptr;
}

int lock_file(int* fd, const FileId& id) {
  g_waited = nullptr;
  if (g_lock != nullptr && same_file_id(g_locked_id, id)) return 1;
  // Not held open while waiting: an archive run may be renaming over it.
  (void)_close(*fd);
  *fd = -1;
  HANDLE mutex = wait_for_lock(id);
  if (mutex == nullptr) return 0;
  g_lock = g_waited = mutex;
  g_locked_id = id;
  return 1;
}

void unlock_file() {
  if (g_waited == nullptr) return;
  ReleaseMutex(g_waited);
  CloseHandle(g_waited);
  if (g_lock == g_waited) g_lock = nullptr;
  g_waited = nullptr;
}

long long read_file(int fd, char* dest, std::size_t len) {
  unsigned n = len > 0x40000000 ? 0x40000000u : static_cast<unsigned>(len);
  return _read(fd, dest, n);
}

long long read_file_at(int fd, char* dest, std::size_t len, long long offset) {
  if (_lseeki64(fd, offset, SEEK_SET) != offset) return -1;
  return read_file(fd, dest, len);
}

long long write_file(int fd, const char* data, std::size_t len) {
  unsigned n = len > 0x40000000 ? 0x40000000u : static_cast<unsigned>(len);
  return _write(fd, data, n);
}

long long seek_file(int fd, long long offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

int duplicate_file(int fd) { return _dup(fd); }

int truncate_open_file(int fd, long long size) {
  return _chsize_s(fd, size) == 0 ? 1 : 0;
}

int local_time(std::time_t t, std::tm* local) {
  return localtime_s(local, &t) == 0 ? 1 : 0;
}

int sync_file(int fd) {
  if (FlushFileBuffers(handle_of(fd))) return 1;
  set_errno_from_system();
  return 0;
}

// A directory cannot be flushed through a plain handle; the renames that
// need it are made with MOVEFILE_WRITE_THROUGH instead, and a created
// directory entry is flushed with the file written into it.
int sync_parent_dir(const char*) { return 1; }

static void fill_info(DWORD attrs, unsigned long long size, FileInfo* info) {
  info->exists = true;
  info->directory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->regular = !info->directory && !(attrs & FILE_ATTRIBUTE_DEVICE);
  // Windows keeps no permission bits; read-only is the one it has.
  info->mode = (attrs & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info->size = static_cast<long long>(size);
}

int file_info(const char* path, FileInfo* info) {
  *info = FileInfo{};
  WidePath wide;
  if (!widen(path, &wide)) return 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data)) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 1 : 0;
  }
  fill_info(data.dwFileAttributes,
            (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                data.nFileSizeLow,
            info);
  return 1;
}

int open_file_info(int fd, FileInfo* info) {
  *info = FileInfo{};
  HANDLE h = handle_of(fd);
  if (GetFileType(h) != FILE_TYPE_DISK) {
    // A console or a pipe: something that is not a regular file.
    info->exists = true;
    return 1;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(h, &data)) {
    set_errno_from_system();
    return 0;
  }
  fill_info(data.dwFileAttributes,
            (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                data.nFileSizeLow,
            info);
  return 1;
}

// The programs follow no links here (file_info reports none, as the file
// attributes of a link already describe it and a rename replaces the link
// itself): a path leads to itself, also where a missing file is created.
int resolve_link(const char* path, char* dest, std::size_t capacity) {
  std::size_t n = std::strlen(path);
  if (n >= capacity) {
    errno = ENAMETOOLONG;
    return 0;
  }
  std::memcpy(dest, path, n + 1);
  return 1;
}

int list_dir(const char* dir, void (*each)(void* context, const char* name),
             void* context) {
  std::size_t n = std::strlen(dir);
  char pattern[1024];
  if (n + 3 > sizeof pattern) {
    errno = ENAMETOOLONG;
    return 0;
  }
  std::memcpy(pattern, dir, n);
  std::memcpy(pattern + n, "\\*", 3);
  WidePath wide;
  if (!widen(pattern, &wide)) return 0;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wide.text, &found);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return 0;
  }
  do {
    // Names go back to the ANSI code page that the programs' paths are in.
    char name[MAX_PATH * 3];
    if (WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, name,
                            static_cast<int>(sizeof name), nullptr,
                            nullptr) == 0)
      continue;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
      each(context, name);
  } while (FindNextFileW(h, &found));
  DWORD e = GetLastError();
  FindClose(h);
  if (e == ERROR_NO_MORE_FILES) return 1;
  SetLastError(e);
  set_errno_from_system();
  return 0;
}

void* alloc_table(std::size_t bytes) { return std::calloc(bytes, 1); }

void free_table(void* table, std::size_t) { std::free(table); }

int remove_file(const char* path) {
  WidePath wide;
  if (!widen(path, &wide)) return 0;
  if (DeleteFileW(wide.text)) return 1;
  DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 1 : 0;
}

// Windows keeps no permission bits, so mode has nothing to carry over.
int create_new_file(const char* path, unsigned, int* fd) {
  return open_handle(path, GENERIC_WRITE, CREATE_NEW, 0, fd);
}

int same_file(int a, int b, bool* same) {
  FileId ia, ib;
  if (!file_id(a, &ia) || !file_id(b, &ib)) return 0;
  *same = same_file_id(ia, ib);
  return 1;
}

int close_file(int fd) { return _close(fd) == 0 ? 1 : 0; }

bool is_terminal(int fd) { return _isatty(fd) != 0; }

// A console in its default mode: automatic colour leaves it plain.
bool terminal_shows_color(int) { return false; }

void write_stdout_as_bytes() {
  std::fflush(stdout);
  (void)_setmode(_fileno(stdout), _O_BINARY);
}

void read_stdin_as_bytes() { (void)_setmode(0, _O_BINARY); }

int terminal_size(int fd) {
  HANDLE handle = handle_of(fd);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetConsoleScreenBufferInfo(handle, &info))
    return -1;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The C library has no wcwidth: characters stay bytes here.
bool use_environment_ctype() { return false; }

int char_columns(char32_t) { return -1; }

int rename_file(const char* from, const char* to) {
  WidePath wide_from, wide_to;
  if (!widen(from, &wide_from) || !widen(to, &wide_to)) return 0;
  // A reading program that has the target open makes the replacement fail
  // for as long as it reads; give it a second.
  for (int tries = 0;; tries++) {
    if (MoveFileExW(wide_from.text, wide_to.text,
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 1;
    DWORD e = GetLastError();
    bool busy = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION;
    if (!busy || tries == 50) break;
    Sleep(20);
  }
  set_errno_from_system();
  return 0;
}

int truncate_file(const char* path, long long size) {
  int fd = -1;
  if (!open_handle(path, GENERIC_WRITE, OPEN_EXISTING, 0, &fd)) return 0;
  int ok = truncate_open_file(fd, size) && sync_file(fd);
  if (_close(fd) != 0) ok = 0;
  return ok;
}

int create_temp_file(char* path, std::size_t capacity, int* fd) {
  char dir[MAX_PATH + 1];
  DWORD len = GetTempPathA(sizeof dir, dir);
  if (len == 0 || len > MAX_PATH) {
    errno = ENOENT;
    return 0;
  }
  // A name of the process and the clock, tried again while one is taken.
  for (unsigned tries = 0; tries < 100; tries++) {
    int n = std::snprintf(path, capacity, "%sjotlog-%lu-%lu.txt", dir,
                          static_cast<unsigned long>(GetCurrentProcessId()),
                          static_cast<unsigned long>(GetTickCount() + tries));
    if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
      errno = ENAMETOOLONG;
      return 0;
    }
    if (create_new_file(path, 0600, fd)) return 1;
    if (errno != EEXIST) return 0;
  }
  return 0;
}

const char* default_editor() { return "notepad"; }

// The console as a standard handle for the child when the process's own is
// not one, as an editor under a pipe needs; without a console it stays.
static HANDLE console_or(const char* name, DWORD which, DWORD access) {
  HANDLE own = GetStdHandle(which);
  DWORD mode;
  if (own != INVALID_HANDLE_VALUE && GetConsoleMode(own, &mode)) return own;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? own : h;
}

int run_command_on(const char* command, const char* file, int* status) {
  char line[4096];
  int n = std::snprintf(line, sizeof line, "%s \"%s\"", command, file);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) {
    errno = E2BIG;
    return 0;
  }
  STARTUPINFOA start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = console_or("CONIN$", STD_INPUT_HANDLE,
                               GENERIC_READ | GENERIC_WRITE);
  start.hStdOutput = console_or("CONOUT$", STD_OUTPUT_HANDLE,
                                GENERIC_READ | GENERIC_WRITE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0,
                                nullptr, nullptr, &start, &child);
  DWORD err = GetLastError();
  if (start.hStdInput != GetStdHandle(STD_INPUT_HANDLE))
    CloseHandle(start.hStdInput);
  if (start.hStdOutput != GetStdHandle(STD_OUTPUT_HANDLE))
    CloseHandle(start.hStdOutput);
  if (!started) {
    SetLastError(err);
    set_errno_from_system();
    return 0;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  *status = static_cast<int>(code);
  return 1;
}

FdGuard::~FdGuard() {
  if (fd >= 0) _close(fd);
}

ProgramOutput::~ProgramOutput() { std::free(data); }

// Appends arg to line as the C runtime's argument reader splits it back:
// quoted, a quote escaped, backslashes before a quote doubled.
static int quote_arg(const char* arg, char* line, std::size_t capacity,
                     std::size_t* len) {
  auto put = [&](char c) {
    if (*len + 2 >= capacity) return false;
    line[(*len)++] = c;
    return true;
  };
  if (*len > 0 && !put(' ')) return 0;
  if (!put('"')) return 0;
  std::size_t slashes = 0;
  for (const char* p = arg; *p != '\0'; p++) {
    if (*p == '\\') {
      slashes++;
      continue;
    }
    std::size_t n = *p == '"' ? 2 * slashes + 1 : slashes;
    for (; n > 0; n--) {
      if (!put('\\')) return 0;
    }
    slashes = 0;
    if (!put(*p)) return 0;
  }
  for (std::size_t n = 2 * slashes; n > 0; n--) {
    if (!put('\\')) return 0;
  }
  if (!put('"')) return 0;
  line[*len] = '\0';
  return 1;
}

// Reads the child's output from read_end to its end into out. Returns 1, or
// 0 when it could not be held.
static int gather_output(HANDLE read_end, ProgramOutput* out) {
  for (;;) {
    if (out->capacity - out->len < 65536) {
      std::size_t grown = out->capacity * 2 + 65536;
      auto* data = static_cast<char*>(std::realloc(out->data, grown));
      if (data == nullptr) return 0;
      out->data = data;
      out->capacity = grown;
    }
    DWORD n = 0;
    if (!ReadFile(read_end, out->data + out->len,
                  static_cast<DWORD>(out->capacity - out->len), &n, nullptr) ||
        n == 0)
      return 1;
    out->len += n;
  }
}

// Sets the variables of env ("NAME=VALUE") for a child to inherit, or, with
// undo, takes them out again, so that they do not outlive that child.
static void set_child_env(const char* const* env, bool undo) {
  for (; env != nullptr && *env != nullptr; env++) {
    if (!undo) {
      _putenv(*env);
      continue;
    }
    char name[256];
    const char* eq = std::strchr(*env, '=');
    std::size_t n = eq != nullptr ? static_cast<std::size_t>(eq - *env) : 0;
    if (n == 0 || n + 2 > sizeof name) continue;
    std::memcpy(name, *env, n);
    name[n] = '=';
    name[n + 1] = '\0';
    _putenv(name);
  }
}

// Starts the command line with standard input from NUL, standard output
// into write_end (nullptr: this process's own), standard error to NUL when
// quiet, and the variables of env. Closes write_end. Returns whether it
// started, GetLastError telling why not.
static BOOL start_child(char* line, HANDLE write_end, bool quiet,
                        const char* const* env, PROCESS_INFORMATION* child) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = null;
  start.hStdOutput = write_end != nullptr ? write_end : GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = quiet ? null : GetStdHandle(STD_ERROR_HANDLE);
  set_child_env(env, false);
  BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0,
                                nullptr, nullptr, &start, child);
  DWORD err = GetLastError();
  set_child_env(env, true);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (write_end != nullptr) CloseHandle(write_end);
  SetLastError(err);
  return started;
}

int run_program(const char* const* argv, const char* const* env,
                ProgramOutput* out, int* status, bool quiet) {
  static char line[32768];
  std::size_t len = 0;
  for (const char* const* a = argv; *a != nullptr; a++) {
    if (!quote_arg(*a, line, sizeof line, &len)) {
      errno = E2BIG;
      return 0;
    }
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (out != nullptr && !CreatePipe(&read_end, &write_end, &inherit, 0)) {
    set_errno_from_system();
    return 0;
  }
  if (read_end != nullptr) SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION child;
  BOOL started = start_child(line, write_end, quiet, env, &child);
  if (!started) {
    DWORD err = GetLastError();
    if (read_end != nullptr) CloseHandle(read_end);
    SetLastError(err);
    set_errno_from_system();
    return 0;
  }
  int gathered = read_end == nullptr || gather_output(read_end, out);
  if (read_end != nullptr) CloseHandle(read_end);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (!gathered) {
    errno = ENOMEM;
    return 0;
  }
  *status = static_cast<int>(code);
  return 1;
}

int own_program_path(char* dest, std::size_t capacity) {
  DWORD n = GetModuleFileNameA(nullptr, dest, static_cast<DWORD>(capacity));
  return n > 0 && n < capacity ? 1 : 0;
}

void machine_name(char* dest, std::size_t capacity) {
  DWORD n = static_cast<DWORD>(capacity);
  if (!GetComputerNameA(dest, &n) || dest[0] == '\0')
    std::snprintf(dest, capacity, "localhost");
}

// The processes' folders are not looked at here.
bool program_may_run_in(const char*, const char*) { return true; }
