// A quick test of whether a line can hold a text at all, so that the find
// program parses only the lines that may match.
#pragma once

#include <cstddef>

// Whether needle[0, needle_len) occurs in data[0, len), comparing bytes
// exactly or, with fold, with the letters A to Z taken as a to z (as the
// find program's search compares). An empty needle occurs everywhere.
// data must be readable 15 bytes past len (a line reader's pieces are).

// Where needle first occurs in data[0, len), compared as contains_text
// does, or nullptr. An empty needle occurs at data.
const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold);

bool contains_text(const char* data, std::size_t len, const char* needle,
                   std::size_t needle_len, bool fold);
