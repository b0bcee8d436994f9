// The end of every program's output. Header-only, so that the help
// program, which links nothing of the note store, shares it too.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

// Flushes standard output. Returns 1 when everything printed so far has
// reached it; 0 after printing "Error: Cannot write output" and the reason
// on stderr.
[[nodiscard]] inline int finish_output() {
  // When a write failed before and the flush had nothing left to write,
  // errno is still that write's.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 1;
  std::fprintf(stderr, "Error: Cannot write output: %s\n",
               std::strerror(errno));
  return 0;
}

// The exit status once a change is on disk: 0 whether or not its report
// reached standard output (a failure is said as finish_output says it),
// for a 1 would invite making the change again.
[[nodiscard]] inline int status_after_change() {
  (void)finish_output();
  return 0;
}
