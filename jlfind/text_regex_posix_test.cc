// -E's engine against the C library's regcomp and regexec, which -E used
// before: the same answers and the same matches, in C and C.UTF-8, folded
// and not, on random patterns and on the fuzz corpus; and the quick path's
// texts found in every text that matches.

#include <gtest/gtest.h>
#include <regex.h>

#include <clocale>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "regex_pattern.h"
#include "text_search.h"

namespace {

struct Mode {
  const char* locale;
  CharMode chars;
};
const Mode MODES[] = {{"C", CharMode::bytes}, {"C.UTF-8", CharMode::utf8}};

std::string random_pattern(std::mt19937& rng, int depth) {
  static const char* const atoms[] = {
      "a", "b", "A", "B", "c", "s", "\xc3\xa9", "\xc3\x89", " ", ".", "[ab]",
      "[^a]", "[a-c]", "[A-C]", "[[:alpha:]]", "[[:upper:]]", "[[:lower:]]",
      "\\.", "x", "[^[:space:]]", ")", "[]a]", "\\w", "\\s"};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string out;
  int parts = 1 + pick(4);
  for (int i = 0; i < parts; i++) {
    int kind = pick(10);
    std::string atom;
    if (kind == 0 && depth < 3) {
      atom = random_pattern(rng, depth + 1);
      atom.insert(atom.begin(), '(');
      atom.push_back(')');
    }
    else if (kind == 1 && i == 0) atom = "^";
    else if (kind == 2 && i == parts - 1) atom = "$";
    else atom = atoms[pick(sizeof atoms / sizeof atoms[0])];
    if (atom != "^" && atom != "$" && atom != ")") {
      static const char* const repeats[] = {"", "", "", "*", "+", "?", "{2}", "{1,2}", "{,2}", "**"};
      atom += repeats[pick(10)];
    }
    out += atom;
    if (pick(6) == 0 && i + 1 < parts) out += "|";
  }
  return out;
}

std::string random_text(std::mt19937& rng) {
  static const char* const pieces[] = {"a", "b", "A", "B", "c", "s", "S", "x",
                                       " ", ".", "\xc3\xa9", "\xc3\x89",
                                       "\xc5\xbf" /* long s */, "1", ")"};
  std::string out;
  int n = static_cast<int>(rng() % 10);
  for (int i = 0; i < n; i++) out += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
  return out;
}

// The lines of the fuzz corpus's files, without NUL bytes.
std::vector<std::string> corpus_lines() {
  std::vector<std::string> lines;
  for (const char* folder : {"fuzz_entry", "fuzz_programs", "fuzz_text_file"}) {
    std::string dir = std::string(FUZZ_CORPUS) + "/" + folder;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      std::string line;
      for (char c : all.str() + "\n") {
        if (c == '\n') {
          if (!line.empty() && line.size() < 400) lines.push_back(line);
          line.clear();
        } else if (c != '\0') {
          line += c;
        }
      }
    }
    closedir(d);
  }
  return lines;
}

bool valid_utf8(const std::string& s) {
  std::mbstate_t state{};
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = std::mbrtowc(nullptr, s.data() + i, s.size() - i, &state);
    if (n == 0 || n > 4) return false;
    i += n;
  }
  return true;
}

struct Outcome {
  int compared = 0;
  std::vector<std::string> faults;
};

// One pattern on the texts, in the locale set: the C library against the
// engine, and the quick path's texts against the engine's matches.
void compare(const std::string& pattern, const std::vector<std::string>& texts,
             CharMode chars, bool fold, Outcome* outcome) {
  // The C library lets "^" match again inside a repeated group, as in
  // (^a){1,2} on "aa": no answer of POSIX's to compare with.
  int depth = 0;
  for (char c : pattern) {
    depth += c == '(' ? 1 : c == ')' && depth > 0 ? -1 : 0;
    if (depth > 0 && (c == '^' || c == '$')) return;
  }
  regex_t c_regex;
  int c_error = regcomp(&c_regex, pattern.c_str(), REG_EXTENDED | (fold ? REG_ICASE : 0));
  RegexReading reading;
  bool read = read_regex_pattern(pattern.c_str(), chars, fold, &reading) == 1;
  if (read) free_regex_reading(&reading);
  std::string where = "'" + pattern + "'" + (fold ? " folded" : "") +
                      (chars == CharMode::utf8 ? " utf8" : " C");
  if (c_error != 0) {
    if (read) outcome->faults.push_back(where + ": the C library refuses it");
    return;
  }
  if (!read) {
    std::string reason = reading.reason;
    // Bytes that are no character of the locale's make no pattern there:
    // refusing them, as the engine does, is an answer of its own.
    bool foreign = chars == CharMode::utf8 && !valid_utf8(pattern) &&
                   reason == "Invalid multibyte character";
    if (reason.find("supported") == std::string::npos &&
        reason != "Regular expression too big" && !foreign)
      outcome->faults.push_back(where + ": refused: " + reason);
    regfree(&c_regex);
    return;
  }
  TextRegex regex;
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
  bool compiled = compile_text_regex(&regex, pattern.c_str(), !fold, chars) == 1;
  if (!compiled) {
    outcome->faults.push_back(where + ": the engine refuses it");
    regfree(&c_regex);
    return;
  }
  TextNeedle needles[REGEX_LITERALS_MAX];
  for (int i = 0; i < regex.literals.count; i++)
    prepare_needle(&needles[i], regex.literals.text[i], regex.literals.len[i], fold);
  for (const std::string& text : texts) {
    if (chars == CharMode::utf8 && !valid_utf8(text)) continue;
    for (std::size_t at : {std::size_t{0}, std::size_t{1}}) {
      if (at > text.size()) continue;
      regmatch_t m;
      bool c_found = regexec(&c_regex, text.c_str() + at, 1, &m, at > 0 ? REG_NOTBOL : 0) == 0;
      std::size_t from = 0, to = 0;
      bool found = text_regex_find(regex, text.c_str(), text.size(), at, &from, &to);
      outcome->compared++;
      bool same = c_found == found &&
                  (!found || (from == at + static_cast<std::size_t>(m.rm_so) &&
                              to == at + static_cast<std::size_t>(m.rm_eo)));
      if (!same)
        outcome->faults.push_back(
            where + " on '" + text + "' at " + std::to_string(at) + ": C library " +
            (c_found ? std::to_string(m.rm_so + at) + "-" + std::to_string(m.rm_eo + at) : "none") +
            ", engine " + (found ? std::to_string(from) + "-" + std::to_string(to) : "none"));
      if (at == 0 && found != text_regex_matches(regex, text.c_str(), text.size()))
        outcome->faults.push_back(where + " on '" + text + "': find and matches differ");
      if (at == 0 && found && regex.literals.count > 0) {
        std::string padded = text + std::string(64, '\xff');
        if (find_any_needle(padded.data(), text.size(), needles, regex.literals.count) == nullptr)
          outcome->faults.push_back(where + " on '" + text + "': the quick path misses it");
      }
    }
  }
  free_text_regex(&regex);
  regfree(&c_regex);
}

// The first fault of each of the first 20 patterns that have one.
void report(const Outcome& outcome) {
  EXPECT_GT(outcome.compared, 0);
  std::vector<std::string> shown;
  for (const std::string& fault : outcome.faults) {
    std::string pattern = fault.substr(0, fault.find("' ") + 1);
    bool seen = false;
    for (const std::string& s : shown) seen = seen || s == pattern;
    if (seen || shown.size() >= 20) continue;
    shown.push_back(pattern);
    ADD_FAILURE() << fault;
  }
  EXPECT_EQ(outcome.faults.size(), 0u);
}

// Every pattern on the texts, in C and C.UTF-8, folded and not.
void compare_everywhere(const std::vector<std::string>& patterns,
                        const std::vector<std::string>& texts) {
  Outcome outcome;
  for (const Mode& mode : MODES) {
    ASSERT_NE(std::setlocale(LC_ALL, mode.locale), nullptr) << mode.locale;
    for (bool fold : {false, true})
      for (const std::string& pattern : patterns)
        compare(pattern, texts, mode.chars, fold, &outcome);
  }
  std::setlocale(LC_ALL, "C");
  report(outcome);
}

TEST(RegexAgainstCLibrary, RandomPatterns) {
  std::mt19937 rng(35);
  std::vector<std::string> patterns, texts;
  for (int i = 0; i < 600; i++) patterns.push_back(random_pattern(rng, 0));
  for (int i = 0; i < 60; i++) texts.push_back(random_text(rng));
  compare_everywhere(patterns, texts);
}

// Each line of the corpus as a pattern on every line, and chosen patterns
// too.
TEST(RegexAgainstCLibrary, FuzzCorpus) {
  std::vector<std::string> lines = corpus_lines();
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> patterns = {"Work", "^2024", "[0-9]+:[0-9]+", "(a|e)[^ ]*[xz]",
                                       "\"[^\"]*\"", "meet(ing)?s? [a-z]+", ",$"};
  for (const std::string& line : lines)
    if (line.size() < 40) patterns.push_back(line);
  compare_everywhere(patterns, lines);
}

}  // namespace
