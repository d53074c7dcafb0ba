/*
 * Runs programs for tests in three ways: to the end over pipes, to the end in a pseudo-terminal
 * with scripted answers, and in the background with the output in a log file. All three build an
 * ExecImage before forking, and the child does little more than exec. The first two collect output
 * until it closes or the deadline passes, then let reap() wait for the child or kill it. The
 * background form watches its log for a ready text, and its stop() uses reap() too.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// argv and envp built before fork(), so that the child only calls functions
// that are safe between fork() and exec().
struct ExecImage {
  // argv and envp point into the strings of these two stores, so the stores must not change once
  // the pointers are taken. That is why the constructor fills both completely first.
  std::vector<std::string> argStore;
  std::vector<std::string> envStore;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecImage(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env) {
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      // A variable given in `env` replaces the inherited one. Keeping both would leave it to the
      // program which of the two it finds.
      for (const auto& [key, value] : env) replaced = replaced || key == name;
      if (!replaced) envStore.push_back(entry);
    }
    for (const auto& [key, value] : env) envStore.push_back(key + "=" + value);
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
  }

  // In the child: never returns.
  [[noreturn]] void exec() {
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
};

// Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 128 + 9 =
// 137.
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Never negative, because poll() takes a negative timeout as "wait forever".
int millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for the child until the deadline; kills it after that.
void reap(pid_t pid, Clock::time_point deadline, ProgramRun& run) {
  int raw = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == pid) break;
    // There is no such child to wait for, so run.status keeps the value it had.
    if (r < 0 && errno != EINTR) return;
    // Checked after waitpid(), so a child that has already ended is not reported as timed out,
    // even when the deadline has passed.
    if (Clock::now() >= deadline) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block. The status then normally becomes 137.
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = statusOf(raw);
}

// The master side of a pseudo-terminal reports the line discipline's settings.
bool terminalEchoIsOn(int masterFd) {
  termios t{};
  // When the settings cannot be read, echo counts as on, so a turn that needs it off is held back.
  if (::tcgetattr(masterFd, &t) != 0) return true;
  return (t.c_lflag & ECHO) != 0;
}

// An ignored signal stays ignored across execve(), which is why ExecImage::exec() restores the
// default for the child.
void ignoreSigpipe() {
  // Writing to a child that has stopped reading must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

ProgramRun runProgram(const ProgramSpec& spec) {
  ignoreSigpipe();
  ExecImage image(spec.program, spec.args, spec.env);
  int in[2], out[2], err[2];
  // With O_CLOEXEC the child keeps just the dup2() copies. If it also held the write end of its
  // own input, it would never see end of file there.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    image.exec();
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);

  const auto deadline = Clock::now() + spec.limit;
  ProgramRun run;
  std::size_t written = 0;
  int inFd = in[1];
  // Without input, the pipe is closed at once, so a program that reads its input gets end of file
  // instead of waiting.
  if (spec.input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  // Reading and writing share one loop, because a child blocked on a full output pipe would stop
  // taking input. The loop lasts until both outputs are closed, which can be later than the
  // child's end if something it started still holds them.
  while ((outFd >= 0 || errFd >= 0) && Clock::now() < deadline) {
    // poll() skips entries with a negative descriptor and leaves their revents at 0, so closed
    // streams can stay in the array.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    const int n = ::poll(fds, 3, std::min(millisLeft(deadline), 100));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents; reading on then yields the remaining bytes first and 0 after
      // them.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? outFd : errFd) = -1;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      // The pipe is non-blocking and may take a part. If it takes 65536 of 100000 bytes, the next
      // round offers the other 34464.
      const ssize_t put = ::write(inFd, spec.input.data() + written, spec.input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // A child that has closed its input makes the write fail with EPIPE; the rest of the input
      // is dropped and its output is still collected.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == spec.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) ::close(fd);
  }
  reap(pid, deadline, run);
  return run;
}

ProgramRun runInPseudoTerminal(const ProgramSpec& spec, const std::vector<TerminalTurn>& turns) {
  ignoreSigpipe();
  ExecImage image(spec.program, spec.args, spec.env);
  int master = -1;
  // The child gets the terminal as input, output and error stream at once, so everything it prints
  // lands in run.out and run.err stays empty.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) image.exec();

  const auto deadline = Clock::now() + spec.limit;
  ProgramRun run;
  std::size_t turn = 0;
  std::size_t searchFrom = 0;
  for (;;) {
    // Play every turn whose text has appeared.
    bool waitingForEcho = false;
    // One read can bring the text of several turns, so this goes on until a turn has to wait.
    while (turn < turns.size()) {
      const auto at = run.out.find(turns[turn].waitFor, searchFrom);
      if (at == std::string::npos) break;
      // A prompt can appear before the program has switched echo off. An answer sent in that gap
      // would be echoed into the output.
      if (turns[turn].afterEchoOff && terminalEchoIsOn(master)) {
        waitingForEcho = true;
        break;
      }
      // The next search starts behind this match: "PIN:" found at 10 moves it to 14, so a second
      // turn waiting for "PIN:" needs a new prompt.
      searchFrom = at + turns[turn].waitFor.size();
      const std::string& text = turns[turn].send;
      // A program that has ended refuses the bytes; what it printed is the
      // result either way.
      for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::write(master, text.data() + sent, text.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ++turn;
    }
    if (Clock::now() >= deadline) break;
    pollfd fd{master, POLLIN, 0};
    // Switching echo off produces no output that would wake poll(), so the settings are looked at
    // again every 5 ms while a turn waits for that.
    const int n = ::poll(&fd, 1, std::min(millisLeft(deadline), waitingForEcho ? 5 : 100));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO: the program and everything it started closed the terminal
    }
  }
  ::close(master);
  reap(pid, deadline, run);
  return run;
}

// Output goes to a file and not a pipe, so nobody has to drain it while the program runs, and
// output() can read it from the start at any time. The constructor returns when the ready text
// appears, when the program ends, or when `limit` has passed.
BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& readyText,
                                     std::chrono::milliseconds limit) {
  char path[] = "/tmp/ri-background-XXXXXX";
  const int logFd = ::mkstemp(path);
  if (logFd < 0) throw std::runtime_error("mkstemp failed");
  logPath_ = path;
  ExecImage image(program, args, {});
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
    image.exec();
  }
  ::close(logFd);
  ::close(devNull);
  if (readyText.empty()) {
    ready_ = true;
    return;
  }
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Looked at before waitpid(), so a program that shows the text and then ends is normally still
    // counted as ready.
    if (output().find(readyText) != std::string::npos) {
      ready_ = true;
      return;
    }
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = statusOf(raw);
      // The pid has been reaped and may be reused; -1 keeps stop() from signalling it, and stop()
      // returns the stored status.
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reached when the program ended early or the time ran out. In the second case it is still
  // running, and stop() ends it later.
  ADD_FAILURE() << program << " did not show \"" << readyText << "\"; its output:\n" << output();
}

BackgroundProgram::~BackgroundProgram() {
  stop();
  ::unlink(logPath_.c_str());
}

std::string BackgroundProgram::output() const {
  std::ifstream file(logPath_, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// May be called again: once pid_ is -1 it just returns the stored status. A program that ignores
// SIGTERM for 5 seconds is killed by reap().
int BackgroundProgram::stop() {
  if (pid_ < 0) return status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  ProgramRun run;
  reap(pid_, deadline, run);
  pid_ = -1;
  status_ = run.status;
  return status_;
}

}  // namespace testing_support
