// The form in which the programs that move entries list them before they
// ask: "  Line N: [DATE TIME] [CATEGORY] TEXT".
#pragma once

#include <cstdint>

#include "line_engine.h"

// Prints one piece on standard output as a line buffer holds it, numbered
// number, or without "Line N: " when number is 0. A piece that does not
// end its line (ends false) gets a line break, so that each stands on its
// own line. A piece the splitting reader accepts (see find_split_fields)
// shows its date, time and category as the whole characters within their
// widths in bytes, and its text; any other is shown as it stands, and one
// shorter than a date and a time not at all.
void print_preview_line(std::int32_t number, const TextLine& piece, bool ends);
