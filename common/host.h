// The few things the programs need from the operating system beyond the C
// library. One implementation per host, in host_<name>.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Joins the parts of a path.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// What the name of a program file ends in.
#ifdef _WIN32
constexpr char PROGRAM_SUFFIX[] = ".exe";
#else
constexpr char PROGRAM_SUFFIX[] = "";
#endif

// Status of a path, links followed.
enum class PathKind { missing, directory, other };
PathKind path_kind(const char* path);

// Creates one directory level with the permission bits mode (less the
// umask; Windows keeps none). Returns 1 on success, 0 with errno set.
[[nodiscard]] int make_dir(const char* path, unsigned mode);

// The notes folder when no variable names one, as parts to be joined with
// PATH_SEPARATOR: $XDG_DATA_HOME/jotlog when XDG_DATA_HOME is an absolute
// path, else $HOME/.local/share/jotlog when HOME is set and not empty;
// Windows: %LOCALAPPDATA%\jotlog when LOCALAPPDATA is set and not empty.
// Returns the number of parts (at most 2), or 0 when there is none.
int default_notes_dir(const char* parts[2]);

// How a data file is opened. Data files are always opened as bytes: the
// text layer does the CR LF translation itself.
enum class OpenFor {
  reading,    // read only
  appending,  // read and append at the end; created (0666 less the umask)
              // when missing
};

// Opens path as how says, without waiting on a FIFO or a device (the
// descriptor is non-blocking until make_blocking). Whatever path names is
// opened: data files go through open_data_file (data_file.h), which
// refuses what is not a regular file. Returns 1 with *fd set, or 0 with
// errno set; prints nothing.
[[nodiscard]] int open_file(const char* path, OpenFor how, int* fd);

// Makes reads and writes on fd wait again. Returns 1, or 0 with errno set.
[[nodiscard]] int make_blocking(int fd);

// Which file an open descriptor holds, whatever name it was opened by: its
// device (Windows: volume) and its number there.
struct FileId {
  unsigned long long device;
  unsigned long long index;
};

inline bool same_file_id(const FileId& a, const FileId& b) {
  return a.device == b.device && a.index == b.index;
}

// Fills *id for the open file fd. Returns 1, or 0 with errno set.
[[nodiscard]] int file_id(int fd, FileId* id);

// Fills *id for the file that path names now, links followed. Returns 1, or
// 0 with errno set (ENOENT when nothing stands there).
[[nodiscard]] int path_file_id(const char* path, FileId* id);

// Takes the exclusive lock that every writer of the notes holds on file id,
// which *fd holds open, waiting for it. Where REPLACE_WHILE_OPEN the lock is
// the descriptor's, goes with its last close, and *fd stays open. Elsewhere
// (Windows) the lock is the process's until it ends or unlock_file, and *fd
// is closed (set to -1) before the wait unless the process holds the lock
// already: an open descriptor would hold up a writer renaming a new file
// over it meanwhile. Returns 1, or 0 with errno set; prints nothing.
[[nodiscard]] int lock_file(int* fd, const FileId& id);

// Gives up the lock that the last lock_file waited for, where the lock is
// the process's; where it is the descriptor's, closing that does it, and
// this does nothing.
void unlock_file();

// Reads up to len bytes at the current position. Returns the count read,
// 0 at the end of the file, or -1 with errno set (EINTR included).
[[nodiscard]] long long read_file(int fd, char* dest, std::size_t len);

// Reads up to len bytes at offset. Returns the count read or -1.
[[nodiscard]] long long read_file_at(int fd, char* dest, std::size_t len,
                                     long long offset);

// Writes up to len bytes. Returns the count written, or -1 with errno set
// (EINTR included).
[[nodiscard]] long long write_file(int fd, const char* data, std::size_t len);

// Moves the position of fd as lseek(2) does (whence SEEK_SET or SEEK_CUR).
// Returns the new position, or -1.
[[nodiscard]] long long seek_file(int fd, long long offset, int whence);

// A second descriptor for the same open file. Returns it, or -1.
[[nodiscard]] int duplicate_file(int fd);

// Cuts the open file back to size bytes, without a sync. Returns 1 or 0.
[[nodiscard]] int truncate_open_file(int fd, long long size);

// The local broken-down time of t. Returns 1, or 0 when it cannot be
// converted.
[[nodiscard]] int local_time(std::time_t t, std::tm* local);

// Flushes a file's data to the disk. Returns 1 on success, 0 on failure.
[[nodiscard]] int sync_file(int fd);

// Syncs the directory that holds path, so that a rename or a creation in it
// survives a crash; a trailing separator of path is not a level of its
// own. Returns 1 on success, 0 on failure.
[[nodiscard]] int sync_parent_dir(const char* path);

// Whether a file can be renamed over while it is open. Where it cannot
// (Windows), the lock of lock_file is held by the process until it ends,
// not by the descriptor, so the descriptors of the files to be replaced are
// closed before the renames.
#ifdef _WIN32
constexpr bool REPLACE_WHILE_OPEN = false;
#else
constexpr bool REPLACE_WHILE_OPEN = true;
#endif

// What a data file is, links followed.
struct FileInfo {
  bool exists;
  bool regular;
  bool directory;
  bool is_link;        // the path itself is a symbolic link
  unsigned mode;       // permission bits
  long long size;
};

// Fills info for path. Returns 1 (also for a missing path, and for a link
// to a missing file, with exists false), or 0 when the status cannot be
// read.
[[nodiscard]] int file_info(const char* path, FileInfo* info);

// Fills info for the open file fd (is_link always false). Returns 1 or 0.
[[nodiscard]] int open_file_info(int fd, FileInfo* info);

// Writes the path of the file that path names, all links resolved, into
// dest of capacity characters; for a missing file (a link to one
// included), the path it would be created at. Returns 1 or 0.
[[nodiscard]] int resolve_link(const char* path, char* dest,
                               std::size_t capacity);

// Removes whatever stands at path (a file or a link, never followed).
// Returns 1 when nothing stands there any more, 0 on failure.
[[nodiscard]] int remove_file(const char* path);

// Calls each(context, name) for every name in the folder dir but "." and
// "..", in the order the system gives them. Returns 1, or 0 with errno set
// when the folder cannot be read.
[[nodiscard]] int list_dir(const char* dir,
                           void (*each)(void* context, const char* name),
                           void* context);

// Creates path, which must not exist, for writing, without following a
// link, with exactly the permission bits mode. Returns 1 with *fd set, or 0.
[[nodiscard]] int create_new_file(const char* path, unsigned mode, int* fd);

// Sets *same to whether the open files a and b are one file, whatever the
// names they were opened by. Returns 1, or 0 when either cannot be
// examined.
[[nodiscard]] int same_file(int a, int b, bool* same);

// Closes fd and reports whether the close succeeded (1) or not (0).
[[nodiscard]] int close_file(int fd);

// Whether fd is a terminal (a console on Windows).
bool is_terminal(int fd);

// Whether output to fd is coloured when the user leaves it to the program
// (NO_COLOR aside): when fd is a terminal; on Windows never, as a console
// shows SGR sequences as text unless a program switches its mode.
bool terminal_shows_color(int fd);

// Makes standard output write the bytes it is given, for output that other
// programs read: Windows would turn each LF into CR LF. Does nothing on
// POSIX.
void write_stdout_as_bytes();

// Makes reads of standard input (descriptor 0) give the bytes as they come:
// Windows would turn each CR LF into LF and end the input at a Ctrl-Z.
// Does nothing on POSIX.
void read_stdin_as_bytes();

// The columns of the terminal that fd writes to (Windows: the console's
// window), 0 when it does not say, or -1 when fd is not a terminal.
int terminal_size(int fd);

// Sets LC_CTYPE from the environment as setlocale(LC_CTYPE, "") does and
// tells whether it is a UTF-8 locale; false also for one that is not
// installed, and then LC_CTYPE is left to the caller to set back. Windows:
// sets nothing and gives false, as its C library measures no characters
// (no wcwidth).
bool use_environment_ctype();

// The columns the C library gives the code point cp in the current
// LC_CTYPE (wcwidth), or -1 where it gives none.
int char_columns(char32_t cp);

// Renames from over to, replacing a file that stands at to in one step on
// every host. Returns 1 or 0.
[[nodiscard]] int rename_file(const char* from, const char* to);

// Cuts the file at path back to size bytes and syncs it. Returns 1 or 0.
[[nodiscard]] int truncate_file(const char* path, long long size);

// Creates a new, empty file for the user to edit in the folder for
// temporaries ($TMPDIR when it is an absolute path, else /tmp; Windows: the
// system's), readable by its owner alone, its path in path (capacity
// bytes). Returns 1 with *fd open for writing, or 0 with errno set.
[[nodiscard]] int create_temp_file(char* path, std::size_t capacity, int* fd);

// The editor when the user names none: vi (Windows: notepad).
const char* default_editor();

// Runs the command line command on file as the user's shell would (POSIX:
// sh -c, with file as its one argument; Windows: file quoted after it),
// with the terminal as its standard input and output where there is one,
// and waits for it. Returns 1 with *status its exit status (128 + the
// signal that ended it), or 0 with errno set when it cannot be started.
[[nodiscard]] int run_command_on(const char* command, const char* file,
                                 int* status);
// A zeroed block of bytes for a large table read at random, on large
// pages where the host has them (they spare the processor its page-table
// walks). Returns it, or nullptr when there is no memory.
void* alloc_table(std::size_t bytes);

// Gives back a block that alloc_table gave for bytes.
void free_table(void* table, std::size_t bytes);

// Closes the descriptor it holds when it goes out of scope.
struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  explicit FdGuard(int f) : fd(f) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard();
};

// What a program wrote on its standard output, gathered. Freed with it.
struct ProgramOutput {
  char* data = nullptr;
  std::size_t len = 0;
  std::size_t capacity = 0;
  ProgramOutput() = default;
  ProgramOutput(const ProgramOutput&) = delete;
  ProgramOutput& operator=(const ProgramOutput&) = delete;
  ~ProgramOutput();
};

// Runs the program argv[0], looked up on PATH as a shell would, with the
// arguments argv (ended by nullptr; no shell reads them) and the variables
// env ("NAME=value", ended by nullptr; nullptr for none) added to the
// environment. Its standard input is empty, its standard error the
// caller's (none with quiet: for a question whose "no" is no fault), its
// standard output gathered into *out (the caller's when out is nullptr). Waits for it. Returns 1 with *status its exit status (128 +
// the signal that ended it), or 0 with errno set when it cannot be started
// (ENOENT: not found) or its output not read.
[[nodiscard]] int run_program(const char* const* argv, const char* const* env,
                              ProgramOutput* out, int* status,
                              bool quiet = false);

// Writes the absolute path of the running program into dest of capacity
// bytes. Returns 1, or 0 when the system does not tell or it does not fit.
[[nodiscard]] int own_program_path(char* dest, std::size_t capacity);

// Writes the machine's name into dest of capacity bytes ("localhost" when
// the system gives none).
void machine_name(char* dest, std::size_t capacity);

// Whether a process of the program named program (its name as the system
// keeps it, such as "git") may be at work in the folder dir or below it:
// false only when the system lets the processes be looked at (Linux:
// /proc) and none of those it shows is; true elsewhere.
bool program_may_run_in(const char* program, const char* dir);
