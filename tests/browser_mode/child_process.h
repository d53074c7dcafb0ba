// A program started by a test, with its standard output read line by line
// and its standard error kept, killed when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `program` (a path) with `args` and this process's environment,
  // changed by `env` (name, value). Standard input is /dev/null.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output without its line feed; none when the
  // output ended or nothing came within `limit`.
  std::optional<std::string> readLine(Clock::duration limit);

  // The exit status (128 + signal when killed), once the program has ended
  // within `limit`; none otherwise. Reads the rest of both streams.
  std::optional<int> wait(Clock::duration limit);

  pid_t pid() const { return pid_; }

  // Everything written to standard error so far (complete after wait()).
  const std::string& errors() const { return err_; }
  // Standard output not yet taken by readLine() (complete after wait()).
  const std::string& pendingOutput() const { return out_; }

 private:
  void pump(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

}  // namespace testing_support
