// The user's or the system's request to end the program (Ctrl+C, SIGTERM),
// turned into a call on the loop, so that the program can put away what it
// leaves behind before it ends.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// While it lives, an ending signal does not end the process: `onSignal` is
// called on the loop's thread with the signal's number instead, the next
// time the loop runs. The signals: SIGINT (Ctrl+C) and SIGTERM, and on POSIX
// SIGHUP (the terminal closed). When it goes, they end the process again.
class EndingSignals {
 public:
  explicit EndingSignals(std::function<void(int)> onSignal);
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Ends the process as `signal` does when nothing catches it (the status a
// shell or the desktop sees is the same as without EndingSignals).
[[noreturn]] void endBySignal(int signal);

}  // namespace platform
