#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::terminal {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void out(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void err(std::string_view text) { writeAll(STDERR_FILENO, text); }

std::optional<std::string> readLine() {
  // Unbuffered byte reads, so that nothing past the line is taken from a pipe
  // that another prompt will read later.
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool setEcho(bool on) {
  termios t{};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return false;
  if (on) {
    t.c_lflag |= ECHO;
  } else {
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  return ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
}

}  // namespace platform::terminal
