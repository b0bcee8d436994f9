/*
 * Maps the text of --color to a ColorWhen, then settles from it, the environment and the terminal
 * whether output is coloured.
 */
#include "color.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

bool read_color_when(const char* text, ColorWhen* when) {
  if (std::strcmp(text, "auto") == 0)
    *when = ColorWhen::automatic;
  else if (std::strcmp(text, "always") == 0)
    *when = ColorWhen::always;
  else if (std::strcmp(text, "never") == 0)
    *when = ColorWhen::never;
  else
    return false;
  return true;
}

bool uses_color(ColorWhen when, int fd) {
  // An explicit always or never overrides NO_COLOR and the kind of output.
  if (when != ColorWhen::automatic) return when == ColorWhen::always;
  // Set and not empty, whatever its value: see no-color.org.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  return terminal_shows_color(fd);
}
