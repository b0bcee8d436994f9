// Colour on standard output: --color and NO_COLOR decided in one place,
// and the plain SGR sequences the programs mark their output with.
#pragma once

#include "cli.h"

// The WHEN of --color.
enum class ColorWhen { automatic, always, never };

// When argv[*i] is --color WHEN or --color=WHEN, takes WHEN (auto, always
// or never) into *when, moving *i past it. Returns 1 when it took one, 0
// when argv[*i] is not --color, -1 after "PROGRAM: --color requires auto,
// always or never" or "PROGRAM: invalid --color 'WHEN' (use auto, always or
// never)" and usage(stderr, argv[0]).
[[nodiscard]] int take_color_arg(const char* program, PrintUsage usage,
                                 int argc, char** argv, int* i,
                                 ColorWhen* when);

// Whether output to fd is coloured: always; never; or, for automatic, when
// fd is a terminal and NO_COLOR is unset or empty (on Windows never).
bool uses_color(ColorWhen when, int fd);

// The marks: bold for table headers, bold red for a match, and the end of
// either.
constexpr const char* SGR_BOLD = "\x1b[1m";
constexpr const char* SGR_MATCH = "\x1b[1;31m";
constexpr const char* SGR_RESET = "\x1b[m";
