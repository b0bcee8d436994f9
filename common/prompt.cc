#include "prompt.h"

#include <cstdio>

int ask_confirmation(bool* yes) {
  std::fputs("Are you sure? [y/N]: ", stdout);
  std::fflush(stdout);
  char answer[10];
  *yes = false;
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputs("Aborted.\n", stdout);
    return 0;
  }
  // Only an answer that begins with y or Y goes on; the rest of the line
  // is left unread, as the program ends.
  *yes = answer[0] == 'y' || answer[0] == 'Y';
  if (!*yes) std::fputs("Aborted.\n", stdout);
  return 1;
}
