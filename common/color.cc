#include "color.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

static int read_when(const char* text, ColorWhen* when) {
  if (std::strcmp(text, "auto") == 0)
    *when = ColorWhen::automatic;
  else if (std::strcmp(text, "always") == 0)
    *when = ColorWhen::always;
  else if (std::strcmp(text, "never") == 0)
    *when = ColorWhen::never;
  else
    return 0;
  return 1;
}

int take_color_arg(const char* program, PrintUsage usage, int argc,
                   char** argv, int* i, ColorWhen* when) {
  const char* arg = argv[*i];
  const char* value = nullptr;
  if (std::strncmp(arg, "--color=", 8) == 0) {
    value = arg + 8;
  } else if (std::strcmp(arg, "--color") == 0) {
    if (*i + 1 >= argc) {
      std::fprintf(stderr, "%s: --color requires auto, always or never\n",
                   program);
      usage(stderr, argv[0]);
      return -1;
    }
    value = argv[++*i];
  } else {
    return 0;
  }
  if (read_when(value, when)) return 1;
  std::fprintf(stderr,
               "%s: invalid --color '%s' (use auto, always or never)\n",
               program, value);
  usage(stderr, argv[0]);
  return -1;
}

bool uses_color(ColorWhen when, int fd) {
  if (when != ColorWhen::automatic) return when == ColorWhen::always;
  // Set and not empty, whatever its value: see no-color.org.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  return terminal_shows_color(fd);
}
