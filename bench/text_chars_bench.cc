// Micro-benchmarks of the character functions on note texts in several
// scripts, beside the ASCII quick search they stand in for. Built when
// Google Benchmark is installed; run build/bench/text_chars_bench (not a
// test: it asserts nothing).

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text_chars.h"
#include "text_search.h"

namespace {

// Note texts of up to 125 bytes, a third of them with accented Latin,
// Cyrillic or Japanese words among the English ones, each padded for
// find_text's reads past the end.
constexpr std::size_t k_pad = 63;
struct Texts {
  std::vector<std::string> texts;
  std::size_t bytes = 0;

  explicit Texts(std::size_t count) {
    const char* words[] = {"call", "the", "bank", "about", "invoice",
                           "meeting", "at", "noon", "buy", "milk",
                           "R\xc3\xa9union", "Z\xc3\xbcrich",
                           "\xd0\xb6\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb",
                           "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xa7"};
    unsigned state = 1;
    for (std::size_t i = 0; i < count; i++) {
      std::string text;
      int n = 2 + static_cast<int>(i % 11);
      unsigned vocabulary = i % 3 ? 10 : 14;
      for (int w = 0; w < n; w++) {
        state = state * 1103515245u + 12345u;
        if (w > 0) text += ' ';
        text += words[(state >> 16) % vocabulary];
      }
      text.resize(text.size() < 125 ? text.size() : 125);
      bytes += text.size();
      texts.push_back(text + std::string(k_pad, '\0'));
    }
  }
  std::size_t size(std::size_t i) const { return texts[i].size() - k_pad; }
};

const Texts& texts() {
  static Texts t(100000);
  return t;
}

void in_utf8() {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::abort();
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(texts().texts.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(texts().bytes));
}

// The find program's quick search, ignoring case: the mark to meet.
void BM_FindTextFolded(benchmark::State& state) {
  const Texts& t = texts();
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < t.texts.size(); i++)
      found += find_text(t.texts[i].data(), t.size(i), "zurich", 6, true) !=
               nullptr;
    benchmark::DoNotOptimize(found);
  }
  report(state);
}
BENCHMARK(BM_FindTextFolded);

void BM_FindFolded(benchmark::State& state, const char* needle) {
  in_utf8();
  const Texts& t = texts();
  std::size_t needle_len = std::strlen(needle);
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < t.texts.size(); i++)
      found += find_folded(CharMode::utf8, t.texts[i].data(), t.size(i),
                           needle, needle_len) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  report(state);
}
BENCHMARK_CAPTURE(BM_FindFolded, ascii, "zurich");
BENCHMARK_CAPTURE(BM_FindFolded, latin, "Z\xc3\x9cRICH");
BENCHMARK_CAPTURE(BM_FindFolded, cyrillic,
                  "\xd0\x96\xd0\xa3\xd0\xa0\xd0\x9d\xd0\x90\xd0\x9b");

void BM_CutToColumns(benchmark::State& state) {
  in_utf8();
  const Texts& t = texts();
  for (auto _ : state) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < t.texts.size(); i++) {
      std::size_t width;
      kept += cut_to_columns(CharMode::utf8, t.texts[i].data(), t.size(i), 36,
                             &width);
    }
    benchmark::DoNotOptimize(kept);
  }
  report(state);
}
BENCHMARK(BM_CutToColumns);

}  // namespace

BENCHMARK_MAIN();
