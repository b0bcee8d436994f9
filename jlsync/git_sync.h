// Keeping the notes folder in sync through git: the git program run with
// argument vectors (no shell), the notes files committed, the remote's
// branch merged with jlmerge as git's merge driver, and the merged files
// written under the writers' lock.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "host.h"
#include "store_location.h"

// The repository that holds the notes folder, as git describes it.
struct GitRepo {
  char notes_dir[MAX_PATH_LEN];  // the notes folder; git runs in it
  char git_dir[PATH_MAX];        // absolute
  char top[PATH_MAX];            // the work tree's top folder
  char branch[256];              // the branch checked out
  char host[256];                // this machine, as commits name it
  bool identity = true;          // git knows a name and a mail to commit as
};

// The counts of lines one file gained over another.
struct LineGains {
  std::int64_t active = 0;
  std::int64_t archive = 0;
};

// Lines of new that old has not: a line is its bytes without the line end;
// each line of old takes away one equal line of new. Calls each(context,
// line, len) for every gained line, in new's order, when each is given.
// Returns the count, or -1 after a message (memory).
[[nodiscard]] std::int64_t count_gained(const char* old_data,
                                        std::size_t old_len,
                                        const char* new_data,
                                        std::size_t new_len,
                                        void (*each)(void*, const char*,
                                                     std::size_t),
                                        void* context);

// The message of a commit of the notes' own changes: "jotlog: 3 added, 1
// archived on laptop" from the lines each file gained and lost.
void commit_message(const LineGains& gained, const LineGains& lost,
                    const char* host, char* dest, std::size_t capacity);

// Whether status output of git's --porcelain push names a refused ref.
bool push_was_refused(const char* out, std::size_t len);

// The options of a run.
struct SyncRequest {
  bool init = false;
  bool dry_run = false;
  const char* remote = nullptr;  // --init's REMOTE
};

// Sets the notes folder up for syncing (see jlsync --init). Returns 1, or
// 0 after a message.
[[nodiscard]] int sync_init(const SyncRequest& req);

// Commits, fetches, merges and pushes (or with dry_run lists what would
// come in and go out). Returns 1 when in sync at the end, or 0 after a
// message.
[[nodiscard]] int sync_notes(const SyncRequest& req);
