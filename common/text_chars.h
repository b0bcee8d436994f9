// Characters of note text and the terminal columns they take. In a UTF-8
// locale a character is one code point in UTF-8; in any other locale, and
// for every byte that is no part of a valid sequence, a character is one
// byte of one column, so that outside UTF-8 the programs see exactly the
// bytes they always have.
#pragma once

#include <cstddef>
#include <cstdio>

// How bytes make characters. A mode is taken once, from the environment,
// and passed to each function below.
enum class CharMode {
  bytes,  // each byte a character of one column, A-Z the only case pairs
  utf8,   // UTF-8, with the widths and lower-case forms of the current
          // LC_CTYPE, which must be a UTF-8 locale
};

// Sets LC_CTYPE from the environment as setlocale(LC_CTYPE, "") does
// (LC_ALL, then LC_CTYPE, then LANG; a locale that is not installed counts
// as C) and returns utf8 when its codeset is UTF-8. Any other locale is set
// back to C and gives bytes, so the C library's byte functions stay as in
// C. C and POSIX are known without loading a locale; any other name costs
// a locale load of about 0.1 ms, so a program calls this once, and only
// when a byte above 127 makes the answer matter. Windows: always bytes.
CharMode char_mode_from_environment();

// The environment's mode, taken when first asked for: a run that meets
// only ASCII, where both modes agree, never loads a locale. Start with
// lazy_char_mode(), or with known set where the mode is given.
struct LazyCharMode {
  bool known;
  CharMode mode;
};

// A LazyCharMode known at once (bytes) where the environment names C or
// POSIX, or no locale, as that costs no locale load; else not known yet.
LazyCharMode lazy_char_mode();

// lazy->mode, first taken by char_mode_from_environment.
CharMode char_mode_of(LazyCharMode* lazy);

// The mode in which p[0, len) is to be measured: bytes when lazy is null
// or known to be bytes, or p[0, len) is all ASCII; else char_mode_of(lazy).
CharMode char_mode_for(LazyCharMode* lazy, const char* p, std::size_t len);

// Whether p[0, len) is all ASCII, where both modes give the same answers.
bool is_ascii(const char* p, std::size_t len);

// The length in bytes of the character at the start of p[0, len), len > 0:
// in utf8 mode that of a valid sequence (shortest form, no surrogate, at
// most U+10FFFF) whole within len; else 1, an invalid byte being a
// character of its own.
std::size_t char_length(CharMode mode, const char* p, std::size_t len);

// The length in bytes of the valid UTF-8 sequence (shortest form, no
// surrogate, at most U+10FFFF) whole at the start of p[0, len), len > 0,
// whatever the locale: 1 for an ASCII byte, 0 when none starts there.
std::size_t utf8_length(const char* p, std::size_t len);

// The length in bytes of the longest run of whole characters at the start
// of p[0, len) that fits in max bytes. A cut may part a combining mark from
// its letter.
std::size_t whole_chars_within(CharMode mode, const char* p, std::size_t len,
                               std::size_t max);

// The columns that p[0, len) takes on a terminal. In utf8 mode: 2 for wide
// East Asian characters and emoji, 0 for combining marks and the other
// zero-width characters, 1 for the rest, control characters and invalid
// bytes included (a control character is printed as it is, or as the "?"
// of mask_controls). In bytes mode: len.
std::size_t display_width(CharMode mode, const char* p, std::size_t len);

// The length in bytes of the longest run of whole characters at the start
// of p[0, len) that takes at most columns columns, with the zero-width
// characters that follow it; its width goes to *width.
std::size_t cut_to_columns(CharMode mode, const char* p, std::size_t len,
                           std::size_t columns, std::size_t* width);

// Whether a search that ignores case needs find_folded for needle: in utf8
// mode when it has a byte above 127. For any other needle the ASCII fold of
// find_text finds the same places, and faster.
bool needs_char_fold(CharMode mode, const char* needle,
                     std::size_t needle_len);

// Where needle[0, needle_len) first occurs in data[0, len), both taken
// character by character in lower-case forms, or nullptr. A to Z fold to a
// to z in every locale; in utf8 mode any other character folds as towlower
// maps it, one to one, except that it never folds into ASCII (so KELVIN
// SIGN stays apart from k, and an ASCII needle matches as with find_text);
// an invalid byte matches only itself. Matches begin on a character. An
// empty needle occurs at data. Reads nothing past len.
const char* find_folded(CharMode mode, const char* data, std::size_t len,
                        const char* needle, std::size_t needle_len);

// The lower-case form of the character at the start of p[0, len), len > 0,
// as find_folded compares characters, to *key; returns its length in
// bytes. Two texts are the same without regard to case when their keys
// are.
std::size_t fold_key(CharMode mode, const char* p, std::size_t len,
                     char32_t* key);

// The length in bytes of the letter at the start of p[0, len), len > 0, or
// 0 when none starts there: A to Z and a to z in every mode, and in utf8
// mode any character that iswalpha of the current LC_CTYPE calls a letter.
std::size_t letter_length(CharMode mode, const char* p, std::size_t len);

// The length in bytes of the control character at the start of p[0, len),
// len > 0, or 0 when it starts none: a C0 byte or DEL, and in utf8 mode
// also U+0080 to U+009F (the C1 characters) as valid sequences.
std::size_t control_length(CharMode mode, const char* p, std::size_t len);

// Copies p[0, len) to out (room for len bytes; out may be p) with each
// control character as "?", which takes the one column display_width gave
// it, so that no byte of a note drives the terminal it is shown on.
// Returns the bytes written.
std::size_t mask_controls(CharMode mode, const char* p, std::size_t len,
                          char* out);

// Whether a note's control characters are to be masked in what goes to fd:
// when fd is a terminal (a console on Windows). A pipe or a file gets every
// byte as stored.
bool masks_controls(int fd);

// Writes p[0, len) to stream as it is or, when mask, as mask_controls
// shows it, the mode taken from lazy only where a byte above 127 is met.
void write_note_text(std::FILE* stream, const char* p, std::size_t len,
                     bool mask, LazyCharMode* lazy);

// The most columns terminal_columns reports, so that a width fits the
// tables' 16-bit fields.
constexpr int MAX_TERMINAL_COLUMNS = 32767;

// The width of the terminal that fd writes to, for the tables: when fd is
// a terminal, COLUMNS when it is a positive decimal number, else the
// terminal's own size (a terminal that reports 0 columns counts as 80);
// when fd is not a terminal, 80. The same in every locale. Windows: the
// console's window, asked by GetConsoleScreenBufferInfo.
int terminal_columns(int fd);
