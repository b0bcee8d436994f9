// The helpers the programs' argument loops share.
#pragma once

#include <cstdint>
#include <cstdio>

// Whether arg is exactly the short or the long form of an option.
bool is_option(const char* arg, const char* short_form, const char* long_form);

// Reads a line number as strtol does, white space and a sign first, then
// digits and nothing after them, from 1 to INT32_MAX. Returns 1 with
// *number set, or 0 after "PROGRAM: invalid line number '...'".
[[nodiscard]] int parse_line_number(const char* program, const char* arg,
                                    std::int32_t* number);

// A program's usage text, printed to out under the name prog.
using PrintUsage = void (*)(std::FILE* out, const char* prog);

// Takes the date that follows the -d at argv[*i] into *date, moving *i on
// to it. Returns 1, or 0 after "PROGRAM: -d requires a date (YYYY-MM-DD)"
// and usage(stderr, argv[0]) when none follows, or "PROGRAM: invalid date
// format '...' (use YYYY-MM-DD)" when it is not one as is_date takes it.
[[nodiscard]] int take_date_arg(const char* program, PrintUsage usage, int argc,
                                char** argv, int* i, const char** date);

// When argv[*i] is --from or --to, takes the WHEN after it into *from or
// *to and moves *i on to it. Returns 1 when it took one, 0 when argv[*i]
// is neither, -1 after "PROGRAM: --from requires a date" (or --to) and
// usage(stderr, argv[0]) when nothing follows.
[[nodiscard]] int take_range_arg(const char* program, PrintUsage usage,
                                 int argc, char** argv, int* i,
                                 const char** from, const char** to);
