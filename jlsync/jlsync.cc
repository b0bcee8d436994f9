// jlsync: keeps the notes folder the same on every machine through git:
// commits the notes files, fetches, merges origin's branch with jlmerge as
// git's merge driver, and pushes. See git_sync.h.

#include <cstdio>
#include <iterator>

#include "git_sync.h"
#include "options.h"
#include "output.h"
#include "store_location.h"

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

enum SyncOption { DRY_RUN, INIT };

static const OptionRow OPTIONS[] = {
    {"-n", nullptr, ValueKind::none, DRY_RUN, nullptr},
    {nullptr, "--init", ValueKind::none, INIT, nullptr},
};

// A refusal that names the argument, as the reader prints it.
static const char* refusal(const char* form, const char* arg) {
  static char text[MAX_PATH_LEN + 64];
  std::snprintf(text, sizeof text, form, arg);
  return text;
}

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<SyncRequest*>(request);
  switch (met.id) {
    case DRY_RUN:
      req->dry_run = true;
      break;
    case INIT:
      req->init = true;
      break;
    case OPERAND:
      if (req->remote != nullptr)
        return refusal("unexpected argument '%s'", met.value);
      req->remote = met.value;
      break;
  }
  return nullptr;
}

static const char* check_request(void* request) {
  auto* req = static_cast<SyncRequest*>(request);
  if (req->remote != nullptr && !req->init)
    return refusal("REMOTE '%s' goes with --init", req->remote);
  if (req->init && req->dry_run) return "--init does not go with -n";
  return nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jlsync", print_usage, OPTIONS, std::size(OPTIONS), Operands::paths,
    take_option, check_request};

int main(int argc, char** argv) {
  static SyncRequest req;
  int status = read_command_line(COMMAND_LINE, argc, argv, &req, nullptr);
  if (status >= 0) return status;
  // git's own messages reach the terminal between ours: ours go out first.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int done = req.init ? sync_init(req) : sync_notes(req);
  return finish_output() && done ? 0 : 1;
}
