// Tags in a note's text: "#flat", "#tax/2026", "@anna". A tag is a # or an
// @ that opens the text or follows a space or a tab, and the tag
// characters after it (letters, digits, "_", "-" and "/"), but for a
// trailing "-" or "/". # and @ tags are kinds apart; within a kind tags
// compare without regard to case, as the search folds, and "a/b" is a
// child of "a". Only the text is read: a category holds no tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_chars.h"

// A tag to look for, as -t and --retag give it: its kind and its name
// (what follows the sigil), which points into the argument.
struct TagWant {
  char kind;  // '#' or '@'
  const char* name;
  std::size_t len;
};

// The tags of one command line, every one of which a note must carry.
constexpr int MAX_TAG_WANTS = 16;
struct TagFilter {
  TagWant wants[MAX_TAG_WANTS];
  int count = 0;
  bool case_sensitive = false;  // jlfind's -i
};

// The length in bytes of the tag whose sigil is text[at] in text[0, len),
// the sigil included, or 0 when no tag starts there. The mode is taken
// from chars only where a byte above 127 follows the sigil.
std::size_t tag_at(LazyCharMode* chars, const char* text, std::size_t len,
                   std::size_t at);

// The first # or @ in p[0, len), or nullptr: where a tag may start. Reads
// nothing past len.
const char* find_sigil(const char* p, std::size_t len);

// The first tag at or after *at in text[0, len). Returns 1 with *at on its
// sigil and *tag_len its length, or 0 when there is none.
int next_tag(LazyCharMode* chars, const char* text, std::size_t len,
             std::size_t* at, std::size_t* tag_len);

// Reads value as a tag to look for: "#name", "@name", or a bare name for
// "#name", the whole value one tag. Returns 1 with *want set, or 0 when it
// is no tag.
[[nodiscard]] int read_tag_want(const char* value, TagWant* want);

// Whether the tag tag[0, tag_len) (its sigil included) is want or one of
// its descendants; without regard to case unless case_sensitive.
bool tag_is_within(LazyCharMode* chars, const char* tag, std::size_t tag_len,
                   const TagWant& want, bool case_sensitive);

// Whether text[0, len) carries every tag of filter (each as itself or a
// descendant). An empty filter holds for every text.
bool carries_tags(LazyCharMode* chars, const char* text, std::size_t len,
                  const TagFilter& filter);

// Orders two tags as a table lists them: by their lower-case forms (as
// fold_key gives them), then by their bytes. 0 only for the same bytes.
int compare_tags(CharMode mode, const char* a, std::size_t a_len,
                 const char* b, std::size_t b_len);

// Whether two tags are one without regard to case.
bool same_tag(CharMode mode, const char* a, std::size_t a_len, const char* b,
              std::size_t b_len);

// A hash of a tag's lower-case form: the same for tags that same_tag
// calls one.
std::uint64_t tag_hash(CharMode mode, const char* tag, std::size_t len);

// The mode tags of text[0, len) compare in: bytes when it is all ASCII,
// else the environment's, from chars.
CharMode tag_mode(LazyCharMode* chars, const char* text, std::size_t len);

// The most tags each_distinct_tag reads in one text: a piece of a line
// holds fewer.
constexpr int LINE_TAGS_MAX = 256;

// The tags of one text met so far, to tell a tag met again (same_tag) from
// a new one: start with text and len set, the rest zero.
struct TextTags {
  const char* text;
  std::size_t len;
  int count;
  bool mode_known;  // mode, asked once a second tag comes
  CharMode mode;
  std::uint16_t at[LINE_TAGS_MAX];
  std::uint16_t tag_len[LINE_TAGS_MAX];
};

// Whether the tag at text[at, at + tag_len) of tags is new to it; a new
// one is remembered (up to LINE_TAGS_MAX of them: after, none is new).
bool first_of_tag(TextTags* tags, LazyCharMode* chars, std::size_t at,
                  std::size_t tag_len);

// Calls each(context, at, tag_len) for each tag of text[0, len) the first
// time it occurs, a later one that same_tag calls the same left out.
// Returns how many it called.
int each_distinct_tag(LazyCharMode* chars, const char* text, std::size_t len,
                      void (*each)(void* context, std::size_t at,
                                   std::size_t tag_len),
                      void* context);

// Writes text[0, len) to out (room for `room` bytes) with every tag that
// is from or one of its descendants renamed to to: its part that from
// names replaced by to's name, the rest kept (from and to of one kind).
// Returns the new length and *renamed how many tags it renamed, or
// SIZE_MAX when the result does not fit in room.
std::size_t rename_tags(LazyCharMode* chars, const char* text, std::size_t len,
                        const TagWant& from, const TagWant& to, char* out,
                        std::size_t room, int* renamed);
