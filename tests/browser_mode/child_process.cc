/*
 * Runs a program through posix_spawn with both output streams on pipes, and collects what it
 * writes in memory. There is no reader thread: pipes are drained only inside pump(), which
 * readLine() and wait() call in steps of up to 20 ms until they have their result or the deadline
 * passes. Both streams are drained whichever call is waiting, so a program filling one pipe
 * doesn't stall while the test waits on the other.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these descriptors out of the program; the dup2 copies on 1 and 2 don't
  // inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // Keyed by name, so an entry in `env` replaces the inherited one instead of adding a duplicate.
  // Only the first '=' splits: "A=b=c" gives "A" and "b=c".
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    variables[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) variables[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once envText is complete, since growing it could move the strings.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  // With status_ set the process is already reaped, and its pid may belong to another.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void ChildProcess::pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  for (auto& p : fds) {
    // A hang-up can arrive with data still unread, so reading goes on until read() returns 0.
    if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const auto n = ::read(p.fd, buffer, sizeof buffer);
    int& fd = p.fd == outFd_ ? outFd_ : errFd_;
    std::string& into = p.fd == outFd_ ? out_ : err_;
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(fd);
      fd = -1;
    }
  }
}

std::optional<std::string> ChildProcess::readLine(Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto end = out_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + 1);
      return line;
    }
    // An unfinished last line stays in out_.
    if (outFd_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pump(20);
  }
}

std::optional<int> ChildProcess::wait(Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // Death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pump(20);
  }
  // What the program wrote before it ended (its own children may hold the
  // streams longer; give up on them after a moment).
  const auto drainUntil = Clock::now() + std::chrono::milliseconds(500);
  while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < drainUntil) pump(20);
  return status_;
}

}  // namespace testing_support
