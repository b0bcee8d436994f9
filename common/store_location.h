// Where the notes live: the environment turned into paths.
#pragma once

#include <cstdint>

constexpr std::uint16_t MAX_PATH_LEN = 600;
constexpr std::uint16_t MAX_DIR_LEN = 512;

constexpr char ACTIVE_FILE_NAME[] = "jotlog.csv";
constexpr char ARCHIVE_FILE_NAME[] = "jotlog.arc";

// The notes directory below JOTLOG_HOME. Empty: JOTLOG_HOME is itself the
// notes directory.
constexpr char NOTES_SUBDIR[] = "";

// Writes the full path of the named file in the notes directory into dest,
// which holds capacity characters with the terminating zero. JOTLOG_PATH wins
// when set and not empty, else JOTLOG_HOME, used as it stands even when
// empty. Returns 1 on success; 0 after printing the reason on stderr.
[[nodiscard]] int resolve_notes_file(char* dest, std::uint16_t capacity,
                                     const char* file_name);

// Writes the notes directory into dest, with the same rules and result.
[[nodiscard]] int resolve_notes_dir(char* dest, std::uint16_t capacity);

// Makes sure dir is a directory, creating one level when the path does not
// answer a status query. *created tells whether it was missing, so that its
// parent must be synced before a note in it counts as kept. Returns 1 when
// it is one; 0 after a message.
[[nodiscard]] int ensure_notes_dir(const char* dir, bool* created);
