// Where the notes live: the environment turned into paths.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t MAX_PATH_LEN = 600;
constexpr std::uint16_t MAX_DIR_LEN = 512;

constexpr char ACTIVE_FILE_NAME[] = "jotlog.csv";
constexpr char ARCHIVE_FILE_NAME[] = "jotlog.arc";

// The notes directory below JOTLOG_HOME. Empty: JOTLOG_HOME is itself the
// notes directory.
constexpr char NOTES_SUBDIR[] = "";

// Prints "Error: Path too long", the message of every path that does not
// fit its buffer. Returns 0.
int path_too_long();

// Writes the full path of the named file in the notes directory into dest,
// which holds capacity characters with the terminating zero. JOTLOG_PATH wins
// when set and not empty, else JOTLOG_HOME, used as it stands even when
// empty, else the host's default folder (default_notes_dir in host.h).
// Returns 1 on success; 0 after printing the reason on stderr.
[[nodiscard]] int resolve_notes_file(char* dest, std::uint16_t capacity,
                                     const char* file_name);

// Writes the notes directory into dest, with the same rules and result.
// *by_default tells whether it is the default folder, which is created with
// its parents.
[[nodiscard]] int resolve_notes_dir(char* dest, std::uint16_t capacity,
                                    bool* by_default);

// Makes sure dir is a directory, creating it when the path does not answer
// a status query: one level (0777 less the umask), or with parents every
// missing level, each of mode 0700. *created gets the number of levels made
// (0: it was there); the parent of each must be synced before a note in it
// counts as kept. Returns 1 when it is one; 0 after a message with the
// reason.
[[nodiscard]] int ensure_notes_dir(const char* dir, bool parents, int* created);

// The length of the directory that holds path[0, len): without the last
// level and the separators before it; 0 when path has one level only.
std::size_t parent_dir_length(const char* path, std::size_t len);
