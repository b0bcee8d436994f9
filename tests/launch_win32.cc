// Starts a program with a command line of its caller's choosing, the
// program's argv[0] included, as a Windows shell would:
//   launch PROGRAM ARGV0 [ARGS...]
// It waits for the program and ends with its exit status. wine alone always
// hands a program its own full path as argv[0].

#include <cstdio>
#include <string>
#include <windows.h>

// Quotes arg so that the C runtime's parser gives it back unchanged.
static void append_quoted(std::wstring* line, const wchar_t* arg) {
  if (arg[0] != L'\0' && wcspbrk(arg, L" \t\n\v\"") == nullptr) {
    *line += arg;
    return;
  }
  *line += L'"';
  for (const wchar_t* p = arg;; p++) {
    std::size_t slashes = 0;
    while (*p == L'\\') {
      slashes++;
      p++;
    }
    if (*p == L'\0') {
      line->append(slashes * 2, L'\\');
      break;
    }
    if (*p == L'"') {
      line->append(slashes * 2 + 1, L'\\');
    } else {
      line->append(slashes, L'\\');
    }
    *line += *p;
  }
  *line += L'"';
}

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) {
    std::fputs("usage: launch PROGRAM ARGV0 [ARGS...]\n", stderr);
    return 125;
  }
  std::wstring line;
  for (int i = 2; i < argc; i++) {
    if (i > 2) line += L' ';
    append_quoted(&line, argv[i]);
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  // Under a loaded wine the start fails now and then with an internal error
  // (1359) that a second try does not meet: the program never ran, so trying
  // again changes nothing it would have done.
  BOOL started = FALSE;
  for (int tries = 0; !started && tries < 5; tries++) {
    if (tries > 0) Sleep(200);
    started = CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, nullptr, &start, &child);
  }
  if (!started) {
    std::fprintf(stderr, "launch: cannot start the program (error %lu)\n",
                 GetLastError());
    return 126;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
