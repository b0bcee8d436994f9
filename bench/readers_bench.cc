// Micro-benchmarks of the line reader and the two entry readers, so that a
// change to them shows its cost. Built when Google Benchmark is installed;
// run build/bench/readers_bench (not a test: it asserts nothing).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "entry.h"
#include "line_engine.h"
#include "text_file.h"

namespace {

// A notes file of lines in the written format, about 78 bytes each, in a
// temporary file that stays in the page cache.
struct NotesFile {
  std::FILE* file = nullptr;
  std::size_t lines = 0;
  std::size_t bytes = 0;

  explicit NotesFile(std::size_t count) {
    file = std::tmpfile();
    std::string data;
    const char* words[] = {"call", "the", "bank", "about", "invoice",
                           "meeting", "at", "noon", "buy", "milk"};
    unsigned state = 1;
    for (std::size_t i = 0; i < count; i++) {
      std::string text;
      int n = 2 + static_cast<int>(i % 11);
      for (int w = 0; w < n; w++) {
        state = state * 1103515245u + 12345u;
        if (w > 0) text += ' ';
        text += words[(state >> 16) % 10];
      }
      char line[200];
      int len = std::snprintf(line, sizeof line,
                              "2025-%02zu-%02zu,%02zu:%02zu,%-10s,\"%s\"\r\n",
                              i % 12 + 1, i % 28 + 1, i % 24, i % 60,
                              i % 3 ? "Work" : "General", text.c_str());
      data.append(line, static_cast<std::size_t>(len));
    }
    if (!write_all(fileno(file), data.data(), data.size())) std::abort();
    lines = count;
    bytes = data.size();
  }
  ~NotesFile() { std::fclose(file); }
  int rewind() const {
    lseek(fileno(file), 0, SEEK_SET);
    return fileno(file);
  }
};

const NotesFile& notes() {
  static NotesFile file(100000);
  return file;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(notes().lines));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(notes().bytes));
}

void BM_NextLine(benchmark::State& state) {
  static LineReader reader;
  for (auto _ : state) {
    line_reader_init(&reader, notes().rewind());
    TextLine line;
    std::size_t counted = 0;
    while (next_line(&reader, &line) > 0) counted += is_counted_line(line);
    benchmark::DoNotOptimize(counted);
  }
  report(state);
}
BENCHMARK(BM_NextLine);

void BM_NextLines(benchmark::State& state) {
  static LineReader reader;
  for (auto _ : state) {
    line_reader_init(&reader, notes().rewind());
    TextLine lines[64];
    std::size_t n = 0, counted = 0;
    while (next_lines(&reader, lines, 64, &n) > 0) {
      for (std::size_t i = 0; i < n; i++) counted += is_counted_line(lines[i]);
    }
    benchmark::DoNotOptimize(counted);
  }
  report(state);
}
BENCHMARK(BM_NextLines);

void BM_CountLines(benchmark::State& state) {
  static LineReader reader;
  for (auto _ : state) {
    line_reader_init(&reader, notes().rewind());
    std::int64_t count = 0;
    if (!count_lines(&reader, &count)) std::abort();
    benchmark::DoNotOptimize(count);
  }
  report(state);
}
BENCHMARK(BM_CountLines);

// The whole file by plain runs where there are some, else by batches: the
// runs alone (as the total count takes them), and with the places of their
// lines (as the grouped count and the search take them).
template <bool places>
void BM_PlainRuns(benchmark::State& state) {
  static LineReader reader;
  static PlainLines lines;
  for (auto _ : state) {
    line_reader_init(&reader, notes().rewind());
    std::int64_t count = 0;
    for (;;) {
      PlainRun run;
      int got = places ? peek_plain_lines(&reader, &lines)
                       : peek_plain_run(&reader, &run, false);
      if (got) {
        if (places) run = lines.run;
        count += run.lines;
        skip_plain_run(&reader, run);
        continue;
      }
      TextLine pieces[64];
      std::size_t n = 0;
      if (next_lines(&reader, pieces, 64, &n) <= 0) break;
      count += static_cast<std::int64_t>(n);
    }
    benchmark::DoNotOptimize(count);
  }
  report(state);
}
BENCHMARK_TEMPLATE(BM_PlainRuns, false)->Name("BM_PlainRuns");
BENCHMARK_TEMPLATE(BM_PlainRuns, true)->Name("BM_PlainRunsWithPlaces");

// The entry readers on every line of the file, copied into a line buffer
// as the programs hand it over.
template <int (*parse)(const char*, NoteEntry*)>
void BM_Parse(benchmark::State& state) {
  static LineReader reader;
  for (auto _ : state) {
    line_reader_init(&reader, notes().rewind());
    TextLine lines[64];
    std::size_t n = 0, accepted = 0;
    char line[LINE_BUF_SIZE];
    NoteEntry entry;
    while (next_lines(&reader, lines, 64, &n) > 0) {
      for (std::size_t i = 0; i < n; i++) {
        copy_line(lines[i], line);
        accepted += static_cast<std::size_t>(parse(line, &entry));
      }
    }
    benchmark::DoNotOptimize(accepted);
  }
  report(state);
}
BENCHMARK_TEMPLATE(BM_Parse, parse_entry_strict)->Name("BM_ParseEntryStrict");
BENCHMARK_TEMPLATE(BM_Parse, parse_entry_fields)->Name("BM_ParseEntryFields");

}  // namespace

BENCHMARK_MAIN();
