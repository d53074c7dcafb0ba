/*
 * Starts a program with forkpty() and drives it through the terminal's master side. No thread
 * reads in the background: output reaches the transcript only while write(), waitFor(),
 * waitForEcho() or wait() runs, through their calls to readSome(). Those loops work in short
 * slices against a steady-clock deadline, so that text, echo or exit can be checked again between
 * reads. The exit status is set once, when wait() reaps the child, and from then on no signal goes
 * to that pid.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as "wait for ever". Parts of a
// millisecond are cut off, so 0.9 ms left gives 0.
int millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Turns waitpid()'s raw value into a shell-like status: exit(3) gives 3, an end by SIGINT (2)
// gives 130.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

PtySession::PtySession(const Options& options) {
  // argv and envp are built before fork(), so that the child only calls
  // functions that are safe between fork() and exec().
  std::vector<std::string> argStore{options.program};
  argStore.insert(argStore.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : options.env) replaced = replaced || key == name;
    // An inherited entry goes when options.env has its name: with {"TERM", "dumb"}, "TERM=xterm"
    // is dropped here and "TERM=dumb" added below.
    if (!replaced) envStore.push_back(entry);
  }
  for (const auto& [key, value] : options.env) envStore.push_back(key + "=" + value);
  std::vector<char*> argv, envp;
  // The pointers lead into the stored strings, so neither store may change from here until
  // execve().
  for (auto& s : argStore) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Writing to a program that has ended must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  winsize size{};
  size.ws_col = options.columns;
  size.ws_row = options.rows;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  // Ignored signals stay ignored across exec, so the child puts the defaults back first. It
  // reaches _exit() only when execve() fails, and leaves without running the parent's exit
  // handlers or flushing its copied buffers.
  if (pid_ == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
  // Without a status the child has not been reaped, so the pid is still its own. After reaping,
  // the system may give the number to another process.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
}

void PtySession::write(std::string_view text) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!text.empty() && Clock::now() < deadline) {
    const ssize_t n = ::write(master_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    } else if (!readSome(std::chrono::milliseconds(10))) {
      return;  // a full input queue: let the program read, keep what it shows
    }
  }
}

bool PtySession::readSome(std::chrono::milliseconds limit) {
  if (closed_) return false;
  pollfd fd{master_, POLLIN, 0};
  const int n = ::poll(&fd, 1, static_cast<int>(limit.count()));
  // A timeout or an interrupted poll also counts as "still open", so true does not mean that
  // anything was read; callers keep their own deadline.
  if (n <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got > 0) {
    transcript_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  closed_ = true;  // EIO: nobody has the terminal open any more
  return false;
}

bool PtySession::waitFor(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // The search comes before the deadline check, so text already in the transcript is found even
    // with a limit of 0.
    const auto at = transcript_.find(text, searchFrom_);
    if (at != std::string::npos) {
      searchFrom_ = at + text.size();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    if (!readSome(std::chrono::milliseconds(std::min(millisLeft(deadline), 100)))) return false;
  }
}

bool PtySession::echoIsOn() const {
  // The master side reports the line discipline's settings, also after the
  // program has closed its side.
  termios t{};
  if (::tcgetattr(master_, &t) != 0) return false;
  return (t.c_lflag & ECHO) != 0;
}

bool PtySession::waitForEcho(bool on, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (echoIsOn() == on) return true;
    if (Clock::now() >= deadline) return false;
    // A change of echo wakes no poll(), hence slices of at most 5 ms. Once the terminal has
    // closed, readSome() returns at once and the sleep keeps the loop from spinning.
    if (!readSome(std::chrono::milliseconds(std::min(millisLeft(deadline), 5)))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

void PtySession::signal(int signal) {
  if (!status_) ::kill(pid_, signal);
}

std::optional<int> PtySession::wait(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = statusOf(raw);
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) return std::nullopt;
    // Reading while waiting keeps the program from blocking on a full terminal queue, which would
    // stop it from ever ending.
    if (!readSome(std::chrono::milliseconds(std::min(millisLeft(deadline), 20)))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Whatever the program showed last is still in the terminal's queue.
  while (readSome(std::chrono::milliseconds(0)) && !closed_) {
    // readSome() gives true on an empty queue too, so this poll ends the loop when another process
    // still holds the terminal open.
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) break;
  }
  return status_;
}

}  // namespace testing_support
