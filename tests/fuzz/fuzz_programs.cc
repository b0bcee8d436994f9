// Whole notes files through the programs' own file handling: the first
// byte picks a program and its command line, the second how the rest is
// shared between jotlog.csv and jotlog.arc. The reading programs must change
// nothing; jladd may only append one line; jldel either changes nothing or
// moves whole lines, keeping the others byte for byte and in order; jledit
// either changes nothing or puts one line in the place of another, or
// elsewhere, and that other into the archive.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int jladd_main(int argc, char** argv);
int jlcount_main(int argc, char** argv);
int jldel_main(int argc, char** argv);
int jldump_main(int argc, char** argv);
int jledit_main(int argc, char** argv);
int jlfind_main(int argc, char** argv);

namespace {

using Main = int (*)(int, char**);

struct Run {
  Main main;
  std::vector<const char*> args;
};

const Run RUNS[] = {
    {jldump_main, {"jldump"}},
    {jldump_main, {"jldump", "-d", "-r"}},
    {jldump_main, {"jldump", "-c", "-a", "-s"}},
    {jlfind_main, {"jlfind", "a"}},
    {jlfind_main, {"jlfind", "-d", "2025-01-30", "-i", "-n"}},
    {jlfind_main, {"jlfind", "-c", "o", "-a", "x"}},
    {jlcount_main, {"jlcount"}},
    {jlcount_main, {"jlcount", "-c"}},
    {jlcount_main, {"jlcount", "-d", "-a"}},
    {jladd_main, {"jladd", "-c", "Fuzz", "a note"}},
    {jldel_main, {"jldel", "-y", "-d", "2025-01-30"}},
    {jldel_main, {"jldel", "-y", "-n", "1"}},
    {jldel_main, {"jldel", "-y", "-n", "2"}},
    {jldel_main, {"jldel", "-y", "-l"}},
    {jldump_main, {"jldump", "--json", "-c"}},
    {jlfind_main, {"jlfind", "--csv", "a"}},
    {jlcount_main, {"jlcount", "-d", "--json"}},
    {jledit_main, {"jledit", "-n", "2", "-c", "Fuzz"}},
    {jledit_main, {"jledit", "-l", "--at", "2025-01-30 12:00", "new", "text"}},
};

std::string dir;
std::string csv_path;
std::string arc_path;

std::string read_file(const std::string& path, bool* exists) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  *exists = fd >= 0;
  if (fd < 0) return out;
  char block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) out.append(block, n);
  close(fd);
  return out;
}

void write_file(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    std::abort();
  close(fd);
}

// Physical lines with each CR LF read as LF, as the programs see them.
std::vector<std::string> lines_of(const std::string& data) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < data.size(); i++) {
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    line += data[i];
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void check_move(const std::string& csv, const std::string& arc,
                const std::string& new_csv, const std::string& new_arc) {
  std::vector<std::string> old_lines = lines_of(csv);
  std::vector<std::string> kept = lines_of(new_csv);
  std::vector<std::string> moved;
  std::size_t k = 0;
  for (const std::string& line : old_lines) {
    if (k < kept.size() && kept[k] == line)
      k++;
    else
      moved.push_back(line.back() == '\n' ? line : line + "\n");
  }
  if (k != kept.size()) std::abort();  // a kept line changed
  std::vector<std::string> old_arc = lines_of(arc);
  if (!old_arc.empty() && old_arc.back().back() != '\n') old_arc.back() += "\n";
  std::vector<std::string> got = lines_of(new_arc);
  if (got.size() != old_arc.size() + moved.size()) std::abort();
  for (std::size_t i = 0; i < got.size(); i++) {
    const std::string& want =
        i < old_arc.size() ? old_arc[i] : moved[i - old_arc.size()];
    if (got[i] != want) std::abort();
  }
}

// Lines as check_edit compares them: each ended by a line break, as a
// rewrite ends even a last line that had none.
std::vector<std::string> ended_lines(const std::string& data) {
  std::vector<std::string> lines = lines_of(data);
  for (std::string& line : lines)
    if (line.back() != '\n') line += '\n';
  return lines;
}

void check_edit(const std::string& csv, const std::string& arc,
                const std::string& new_csv, const std::string& new_arc) {
  std::vector<std::string> a = ended_lines(csv);
  std::vector<std::string> b = ended_lines(new_csv);
  if (a.size() != b.size()) std::abort();
  std::size_t p = 0;
  while (p < a.size() && a[p] == b[p]) p++;
  if (p == a.size()) std::abort();  // nothing changed, yet reported
  std::size_t s = 0;
  while (s < a.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) s++;
  // Between the common ends: the old line out at one end of the stretch,
  // the new line in at one end, the lines between shifted by one.
  std::size_t n = a.size() - p - s;
  auto same = [&](std::size_t from_a, std::size_t from_b, std::size_t len) {
    for (std::size_t i = 0; i < len; i++)
      if (a[from_a + i] != b[from_b + i]) return false;
    return true;
  };
  std::string old_line;
  if (n == 1 || same(p + 1, p, n - 1))
    old_line = a[p];
  else if (same(p, p + 1, n - 1))
    old_line = a[p + n - 1];
  else
    std::abort();
  // The archive gained exactly that line.
  std::vector<std::string> x = ended_lines(arc);
  std::vector<std::string> y = ended_lines(new_arc);
  if (y.size() != x.size() + 1) std::abort();
  std::size_t k = 0;
  while (k < x.size() && x[k] == y[k]) k++;
  if (y[k] != old_line || !std::equal(x.begin() + k, x.end(), y.begin() + k + 1))
    std::abort();
}

void check_no_temporary() {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) std::abort();
  while (dirent* e = readdir(d)) {
    std::size_t n = std::strlen(e->d_name);
    if (n > 4 && std::strcmp(e->d_name + n - 4, ".tmp") == 0) std::abort();
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/dev/shm/jotlog-fuzz-XXXXXX";
  char* made = mkdtemp(templ);
  if (made == nullptr) {
    std::strcpy(templ, "/tmp/jotlog-fuzz-XXXXXX");
    made = mkdtemp(templ);
  }
  if (made == nullptr) std::abort();
  dir = made;
  csv_path = dir + "/jotlog.csv";
  arc_path = dir + "/jotlog.arc";
  setenv("JOTLOG_PATH", made, 1);
  setenv("TZ", "UTC", 1);
  // The programs' output goes nowhere; sanitizer reports still reach fd 2.
  stdout = std::fopen("/dev/null", "w");
  stderr = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Run& run = RUNS[data[0] % (sizeof RUNS / sizeof RUNS[0])];
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t split = rest.size() * (255 - data[1]) / 255;
  std::string csv = rest.substr(0, split);
  std::string arc = rest.substr(split);
  write_file(csv_path, csv);
  if (arc.empty())
    unlink(arc_path.c_str());
  else
    write_file(arc_path, arc);

  std::vector<char*> argv;
  for (const char* a : run.args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  int status = run.main(static_cast<int>(run.args.size()), argv.data());
  std::fflush(stdout);
  std::clearerr(stdout);
  if (status != 0 && status != 1) std::abort();

  bool csv_exists, arc_exists;
  std::string new_csv = read_file(csv_path, &csv_exists);
  std::string new_arc = read_file(arc_path, &arc_exists);
  if (!csv_exists) std::abort();
  check_no_temporary();
  bool unchanged = new_csv == csv && new_arc == arc;
  if (run.main == jledit_main) {
    if (status == 1 && !unchanged) std::abort();
    if (status == 0 && !unchanged) check_edit(csv, arc, new_csv, new_arc);
  } else if (run.main == jldel_main) {
    if (status == 1 && !unchanged) std::abort();
    if (status == 0) check_move(csv, arc, new_csv, new_arc);
  } else if (run.main == jladd_main) {
    std::string old = csv;
    if (!old.empty() && old.back() != '\n') old += "\r\n";
    bool appended = status == 0 && new_csv.size() > old.size() &&
                    new_csv.compare(0, old.size(), old) == 0 &&
                    lines_of(new_csv.substr(old.size())).size() == 1;
    if (new_arc != arc || !(appended || (status == 1 && unchanged))) std::abort();
  } else if (!unchanged) {
    std::abort();
  }
  return 0;
}
