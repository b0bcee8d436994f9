// jlsync: keeps the notes folder the same on every machine through git:
// commits the notes files, fetches, merges origin's branch with jlmerge as
// git's merge driver, and pushes. See git_sync.h.

#include <cstdio>
#include <cstring>

#include "cli.h"
#include "messages.h"
#include "git_sync.h"
#include "output.h"

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [-n]\n", prog);
  std::fprintf(out, "       %s --init [REMOTE]\n", prog);
  std::fputs("\n", out);
  std::fputs("Options:\n", out);
  std::fputs("  -n              List what would come in and go out, change nothing\n",
             out);
  std::fputs("  --init          Set up this machine's notes folder (once per machine)\n",
             out);
  std::fputs("\n", out);
  std::fputs("Without options, commits the notes files, fetches, merges origin's\n"
             "branch and pushes. --init makes the notes folder a git repository\n"
             "when it is none, sets up jlmerge as git's merge driver, and with\n"
             "REMOTE adds it as origin and merges the notes it holds.\n",
             out);
}

// The options, as a table: each word and what it sets.
struct SyncFlag {
  const char* word;
  bool SyncRequest::*flag;
};
static constexpr SyncFlag OPTIONS[] = {
    {"-n", &SyncRequest::dry_run},
    {"--init", &SyncRequest::init},
};

static int usage_error(const char* message, const char* arg, const char* prog) {
  std::fprintf(stderr, message, arg);
  print_usage(stderr, prog);
  return 1;
}

// Reads the command line into req. Returns -1 to go on, or the status to
// exit with.
static int read_arguments(int argc, char** argv, const char* prog,
                          SyncRequest& req) {
  int operands = 0;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    const SyncFlag* row = nullptr;
    for (const SyncFlag& r : OPTIONS) {
      if (std::strcmp(arg, r.word) == 0) row = &r;
    }
    if (row != nullptr) {
      req.*(row->flag) = true;
    } else if (is_option(arg, "-h", "--help")) {
      print_usage(stdout, prog);
      return finish_output() ? 0 : 1;
    } else if (std::strcmp(arg, "--version") == 0) {
      return print_version("jlsync") ? 0 : 1;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return usage_error("jlsync: unknown option '%s'\n", arg, prog);
    } else if (operands++ == 0) {
      req.remote = arg;
    } else {
      return usage_error("jlsync: unexpected argument '%s'\n", arg, prog);
    }
  }
  if (req.remote != nullptr && !req.init)
    return usage_error("jlsync: REMOTE '%s' goes with --init\n", req.remote, prog);
  if (req.init && req.dry_run)
    return usage_error("jlsync: %s does not go with -n\n", "--init", prog);
  return -1;
}

int main(int argc, char** argv) {
  const char* prog = argc > 0 ? argv[0] : "jlsync";
  static SyncRequest req;
  int status = read_arguments(argc, argv, prog, req);
  if (status >= 0) return status;
  // git's own messages reach the terminal between ours: ours go out first.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int done = req.init ? sync_init(req) : sync_notes(req);
  return finish_output() && done ? 0 : 1;
}
