#include "platform/terminal.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/utf16_windows.h"

namespace platform::terminal {
namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// A console takes UTF-16, whatever its code page; a pipe or a file takes the
// UTF-8 bytes as they are.
void writeAll(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (isConsole(handle)) {
    const std::wstring units = utf16::fromUtf8(text);
    std::size_t done = 0;
    while (done < units.size()) {
      DWORD n = 0;
      if (!WriteConsoleW(handle, units.data() + done, static_cast<DWORD>(units.size() - done), &n,
                         nullptr) ||
          n == 0) {
        return;
      }
      done += n;
    }
    return;
  }
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) {
      return;
    }
    text.remove_prefix(n);
  }
}

// The console's input mode to put back when Ctrl+C (or Ctrl+Break, or the
// console window closing) ends the program while the echo is off. Written
// before the handler is installed, read only by it.
std::atomic<DWORD> savedMode{0};
std::atomic<bool> handlerInstalled{false};

// Runs on a thread of its own that the system starts. Returning FALSE passes
// the event on to the default handler, which ends the process as it would
// have without this one.
BOOL WINAPI restoreConsoleAndEnd(DWORD) {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode.load());
  return FALSE;
}

// Console input comes as UTF-16 a line at a time; reading it through
// ReadFile would lose every character outside the console's code page.
std::optional<std::string> readConsoleLine(HANDLE handle) {
  std::wstring line;
  bool any = false;
  for (;;) {
    wchar_t unit;
    DWORD n = 0;
    if (!ReadConsoleW(handle, &unit, 1, &n, nullptr) || n == 0) break;
    any = true;
    if (unit == L'\n') break;
    line.push_back(unit);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return utf16::toUtf8(line);
}

}  // namespace

void out(std::string_view text) { writeAll(STD_OUTPUT_HANDLE, text); }
void err(std::string_view text) { writeAll(STD_ERROR_HANDLE, text); }

std::optional<std::string> readLine() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
  if (isConsole(handle)) return readConsoleLine(handle);
  // Byte reads, so that nothing past the line is taken from a pipe that
  // another prompt will read later.
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(handle, &c, 1, &n, nullptr) || n == 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool stdinIsTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }

bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool setEcho(bool on) {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!isConsole(handle) || !GetConsoleMode(handle, &mode)) return false;
  if (on) {
    const bool done = SetConsoleMode(handle, mode | ENABLE_ECHO_INPUT) != 0;
    if (handlerInstalled.exchange(false)) SetConsoleCtrlHandler(restoreConsoleAndEnd, FALSE);
    return done;
  }
  if (!handlerInstalled.load()) {
    savedMode.store(mode);
    SetConsoleCtrlHandler(restoreConsoleAndEnd, TRUE);
    handlerInstalled.store(true);
  }
  return SetConsoleMode(handle, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

// Console output goes out as UTF-16 and pipes take UTF-8 (the program's own
// code page, from its manifest), so every character can be shown.
bool charsetIsUtf8() { return true; }

}  // namespace platform::terminal
