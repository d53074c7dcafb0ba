// roku_sim as a child process, for the simulator's own tests.
// Only tests include this.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::testing {

using namespace std::chrono_literals;

// roku_sim started as a child process with its output on pipes.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    // The child puts the pipes in place of its standard output and error. If execv fails,
    // _exit(127) ends it without running exit handlers or flushing buffers copied from the parent.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(out[0]);
      ::close(err[0]);
      std::vector<char*> argv;
      static std::string program = ROKU_SIM_BIN;  // from ri_testing
      argv.push_back(program.data());
      // execv wants writable char pointers, so they point into this copy, which is complete before
      // the first pointer is taken.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed, read() can report the end of output once the child is
    // gone.
    out_ = out[0];
    err_ = err[0];
  }

  ~SimProcess() {
    // A status of 0 or more means wait() has already reaped the child; its pid may then belong to
    // another process and must not be signalled.
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The next line of standard output, or none after `limit`.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // One read can bring several lines: from "a\nb", "a" is returned and "b" stays buffered. A
      // partial line also stays there after a timeout.
      if (auto nl = outBuf_.find('\n'); nl != std::string::npos) {
        std::string line = outBuf_.substr(0, nl);
        outBuf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[1024];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      outBuf_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Blocks until the write end is closed, so it is meant for a child that has ended or is about
  // to.
  std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  std::string stdoutRest() { return outBuf_ + readAll(out_); }
  std::string stderrAll() { return readAll(err_); }

  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status, or -1 when it has not ended within `limit`.
  int wait(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // Exit code 0 gives 0, death by SIGKILL gives 128 + 9 = 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string outBuf_;
};

}  // namespace sim::testing
