// A quick search for a text in a run of lines, so that the find program
// parses only the lines that may match.
#pragma once

#include <cstddef>

// Where needle[0, needle_len) first occurs in data[0, len), or nullptr.
// Bytes compare exactly or, with fold, with the letters A to Z taken as a
// to z (as the find program's search compares). An empty needle occurs at
// data. data must be readable 15 bytes past len (a line reader's pieces
// are).
const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold);
