// The question a program asks before it changes the notes.
#pragma once

// Asks "Are you sure? [y/N]: " on standard output and reads the answer
// from standard input; prints "Aborted." unless it is yes. Returns 1 with
// *yes the answer, or 0 when no answer can be read.
[[nodiscard]] int ask_confirmation(bool* yes);
