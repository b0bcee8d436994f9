// Colour on standard output: --color and NO_COLOR decided in one place,
// and the plain SGR sequences the programs mark their output with.
#pragma once

// The WHEN of --color.
enum class ColorWhen { automatic, always, never };

// Reads the WHEN of --color: auto, always or never. Returns whether text is
// one, with *when set.
[[nodiscard]] bool read_color_when(const char* text, ColorWhen* when);

// Whether output to fd is coloured: always; never; or, for automatic, when
// fd is a terminal and NO_COLOR is unset or empty (on Windows never).
bool uses_color(ColorWhen when, int fd);

// The marks: bold for table headers, bold red for a match, and the end of
// either.
constexpr const char* SGR_BOLD = "\x1b[1m";
constexpr const char* SGR_MATCH = "\x1b[1;31m";
constexpr const char* SGR_RESET = "\x1b[m";
