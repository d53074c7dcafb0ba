#include "platform/terminal.h"

#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/private_temp.h"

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

// The signals that end the program while the echo is off, and the
// settings to put back first. `savedSettings` is written before the handlers
// are installed and only read by them.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
termios savedSettings{};
struct sigaction previousActions[std::size(kEndingSignals)];
bool handlersInstalled = false;

// Runs in a signal handler: only async-signal-safe calls. SA_RESETHAND has
// already put back the default action, and the signal is blocked until the
// handler returns, so the raised signal then ends the program.
extern "C" void restoreTerminalAndEnd(int signal) {
  const int savedErrno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  // These handlers stand in for those of the private files meanwhile.
  removePrivateTempFiles();
  ::raise(signal);
  errno = savedErrno;
}

void installEndingHandlers() {
  if (handlersInstalled) return;
  struct sigaction action {};
  action.sa_handler = restoreTerminalAndEnd;
  action.sa_flags = SA_RESETHAND;
  ::sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &action, &previousActions[i]);
  }
  handlersInstalled = true;
}

void removeEndingHandlers() {
  if (!handlersInstalled) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  }
  handlersInstalled = false;
}

}  // namespace

void out(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void err(std::string_view text) { writeAll(STDERR_FILENO, text); }

std::optional<std::string> readLine() {
  // Unbuffered byte reads, so that nothing past the line is taken from a pipe
  // that another prompt will read later.
  std::string line;
  // Room for any answer typed by hand at once: a password grown byte by byte
  // would leave its beginnings behind in the buffers given up on the way.
  line.reserve(256);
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
    const bool done = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
    removeEndingHandlers();
    return done;
  }
  if (!handlersInstalled) {
    savedSettings = t;
    installEndingHandlers();
  }
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
}

bool charsetIsUtf8() {
  static const bool utf8 = [] {
    // Asks the locale named by the environment, then puts the program's own
    // back, so that nothing else in the program changes behaviour.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = ::nl_langinfo(CODESET);
    const bool isUtf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                               std::strcmp(codeset, "utf8") == 0);
    std::setlocale(LC_CTYPE, previous.c_str());
    return isUtf8;
  }();
  return utf8;
}

}  // namespace platform::terminal
