// The end of every program's output. Header-only, so that the help
// program, which links nothing of the note store, shares it too.
#pragma once

#include <cstdio>

// Flushes standard output. Returns 1 when everything printed so far has
// reached it; 0 after printing "Error: Cannot write output" on stderr.
[[nodiscard]] inline int finish_output() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 1;
  std::fputs("Error: Cannot write output\n", stderr);
  return 0;
}
