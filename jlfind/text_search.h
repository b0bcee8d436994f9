// A quick search for a text in a run of lines, so that the find program
// parses only the lines that may match; and the one case folding of its
// searches.
#pragma once

#include <cstddef>

// A to Z as a to z; every other byte as it is, whatever the locale says.
constexpr char fold_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where needle[0, needle_len) first occurs in data[0, len), or nullptr.
// Bytes compare exactly or, with fold, with the letters A to Z taken as a
// to z (as the find program's search compares). An empty needle occurs at
// data. data must be readable 63 bytes past len (the line engine's pieces
// and runs are). Looks at many places at once, with AVX2 where the line
// engine uses it.
const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold);

// find_text without AVX2, whatever the processor has.
const char* find_text_baseline(const char* data, std::size_t len,
                               const char* needle, std::size_t needle_len,
                               bool fold);
