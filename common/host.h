// The few things the programs need from the operating system beyond the C
// library. One implementation per host, in host_<name>.cc.
#pragma once

#include <cstdint>

// Joins the parts of a path.
#ifdef _WIN32
constexpr char k_path_separator = '\\';
#else
constexpr char k_path_separator = '/';
#endif

// Status of a path, links followed.
enum class PathKind { missing, directory, other };
PathKind path_kind(const char* path);

// Creates one directory level. Returns 1 on success, 0 on failure.
[[nodiscard]] int make_dir(const char* path);

// Opens a data file and takes the exclusive lock that every writer of the
// notes holds, waiting for it. After locking it checks that the path still
// names the locked file (an archive run may have renamed a new file into
// place) and otherwise starts over. flags are open(2) flags; a file created
// here gets mode 0666 less the umask. Returns 1 with *fd set, or 0 with
// errno set and nothing open; prints nothing, as each program words the
// failure its own way. The lock goes with the last close of the descriptor.
[[nodiscard]] int open_locked(const char* path, int flags, int* fd);

// Flushes a file's data to the disk. Returns 1 on success, 0 on failure.
[[nodiscard]] int sync_file(int fd);

// Syncs the directory that holds path, so that a rename or a creation in it
// survives a crash. Returns 1 on success, 0 on failure.
[[nodiscard]] int sync_parent_dir(const char* path);
