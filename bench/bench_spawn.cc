// bench_spawn: runs one command and prints its wall time in nanoseconds,
// its peak resident memory in KiB and its exit status on one line:
//
//   bench_spawn [-i STDIN_FILE] [-o STDOUT_FILE] -- PROGRAM [ARG...]
//
// Standard input defaults to /dev/null, standard output and standard error
// go to /dev/null unless -o names a file (created or truncated).
//
// The benchmark harness times through this small program rather than its
// own interpreter: a peak resident size reported by wait4 includes the
// memory of the process that forked the command, so the forking process
// must be small (it is linked statically when the C library allows).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static void print_usage() {
  std::fputs("Usage: bench_spawn [-i STDIN_FILE] [-o STDOUT_FILE] -- PROGRAM "
             "[ARG...]\n",
             stderr);
}

static long long now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Runs in the child: sets up the three standard streams and executes.
[[noreturn]] static void exec_command(const char* in, const char* out,
                                      char** argv) {
  int in_fd = open(in, O_RDONLY);
  int out_fd = out != nullptr ? open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666)
                              : open("/dev/null", O_WRONLY);
  int null_fd = open("/dev/null", O_WRONLY);
  if (in_fd < 0 || out_fd < 0 || null_fd < 0 || dup2(in_fd, 0) < 0 ||
      dup2(out_fd, 1) < 0 || dup2(null_fd, 2) < 0)
    _exit(126);
  execvp(argv[0], argv);
  _exit(127);
}

int main(int argc, char** argv) {
  const char* in = "/dev/null";
  const char* out = nullptr;
  int i = 1;
  for (; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      i++;
      break;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "-i") == 0) {
      in = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "-o") == 0) {
      out = argv[++i];
    } else {
      print_usage();
      return 2;
    }
  }
  if (i >= argc) {
    print_usage();
    return 2;
  }
  long long start = now_ns();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench_spawn: fork");
    return 2;
  }
  if (pid == 0) exec_command(in, out, argv + i);
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_spawn: wait4");
      return 2;
    }
  }
  long long elapsed = now_ns() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%lld %ld %d\n", elapsed, usage.ru_maxrss, code);
  return 0;
}
