// The one way every program opens the notes files.
#pragma once

#include "host.h"

// Opens the data file at path as how says, but only when it is a regular
// file once links are followed: a directory (errno EISDIR), a device, a
// socket or a FIFO (EINVAL) is refused, found without waiting on it. A
// missing file gives ENOENT, unless how creates it. Returns 1 with *fd set
// for ordinary blocking use, or 0 with errno set and nothing open; prints
// nothing, as each program has its own message for a file it cannot open.
[[nodiscard]] int open_data_file(const char* path, OpenFor how, int* fd);

// Opens a data file as open_data_file does and takes the exclusive lock
// that every writer of the notes holds, waiting for it. After locking it
// checks that the path still names the locked file (an archive run may
// have renamed a new file into place) and otherwise starts over. Returns 1
// with *fd set, or 0 with errno set and nothing open; prints nothing, as
// each program words the failure its own way. The lock goes as lock_file
// (host.h) says: with the last close of the descriptor, or on Windows with
// the end of the program.
[[nodiscard]] int open_locked(const char* path, OpenFor how, int* fd);

// The reason a data file could not be opened, as messages end with it: the
// C library's text for err, but for the refusal of a device, a socket or a
// FIFO (EINVAL) "Not a regular file", which says what is wrong.
const char* data_file_reason(int err);
