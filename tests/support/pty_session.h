// A program run on a pseudo-terminal of its own, driven step by step: the
// test types, waits for text, watches the terminal's echo, sends signals and
// waits for the end, as a person at a terminal would.
//
//   PtySession session({.program = ROKU_INSTALLER_BIN, .args = {"--cli"}});
//   ASSERT_TRUE(session.waitFor("Password:", 20s));
//   ASSERT_TRUE(session.waitForEcho(false, 5s));
//   session.write("\x03");                      // Ctrl+C, through the line discipline
//   EXPECT_EQ(session.wait(10s), 128 + SIGINT);
//   EXPECT_TRUE(session.echoIsOn());
//
// The terminal is the program's controlling terminal and its standard input,
// output and error, with the usual line discipline (echo, line editing,
// Ctrl+C sends SIGINT to the foreground process group). The transcript is
// everything the terminal showed, echo included. The session keeps the
// terminal open after the program ends, so that its settings (echo) can still
// be read. A program still running when the session goes is killed.
//
// Failures: starting the program throws std::runtime_error when no
// pseudo-terminal or process can be made; a program that cannot be executed
// ends with status 127. Waits give false (or none) at their limit; they never
// fail the test by themselves.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

class PtySession {
 public:
  struct Options {
    std::string program;            // a path; not looked up in PATH
    std::vector<std::string> args;  // without the program's name
    // Set (or replaced) in the program's environment, which is otherwise ours.
    std::vector<std::pair<std::string, std::string>> env{};
    unsigned short columns = 80;
    unsigned short rows = 24;
  };

  explicit PtySession(const Options& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return pid_; }

  // Types `text` (all of it, or as much as the terminal takes before the
  // program ends).
  void write(std::string_view text);

  // Reads until `text` appears in the transcript after the end of the text
  // that the previous successful waitFor() found; gives false at the limit or
  // when the terminal closes first.
  bool waitFor(std::string_view text, std::chrono::milliseconds limit);

  // Whether the terminal echoes typed characters now.
  bool echoIsOn() const;
  // Reads (keeping the transcript) until the echo is `on`; false at the limit.
  bool waitForEcho(bool on, std::chrono::milliseconds limit);

  // Sends `signal` to the program alone (kill(2)); Ctrl+C typed with
  // write("\x03") reaches the whole foreground process group instead.
  void signal(int signal);

  // Reads until the program has ended and gives its exit status: the code it
  // gave, or 128 + the signal number that ended it. None at the limit (the
  // program keeps running).
  std::optional<int> wait(std::chrono::milliseconds limit);

  // Everything the terminal has shown so far.
  const std::string& transcript() const { return transcript_; }

 private:
  // Reads what is there, waiting at most `limit`; false when the terminal
  // has closed (every process that had it open has ended).
  bool readSome(std::chrono::milliseconds limit);

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool closed_ = false;
  std::string transcript_;
  std::size_t searchFrom_ = 0;
};

}  // namespace testing_support
