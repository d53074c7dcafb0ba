// Running a built program as a user would: with arguments, text on standard
// input and extra environment variables, capturing standard output, standard
// error and the exit status, within a time limit.
//
//   ProgramRun run = runProgram({.program = ROKU_INSTALLER_BIN,
//                                .args = {"--cli", "--ip", "127.0.0.2"},
//                                .input = "1234\n"});
//   EXPECT_EQ(run.status, 0);
//
// runInPseudoTerminal() does the same with the program's standard input,
// output and error on a pseudo-terminal, answering prompts as they appear.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramRun {
  // The exit status; 128 + the signal number when a signal ended the program
  // (also after the time limit, which ends it with SIGKILL).
  int status = -1;
  bool timedOut = false;
  std::string out;  // standard output (on a pseudo-terminal: everything shown)
  std::string err;  // standard error (empty on a pseudo-terminal)
};

struct ProgramSpec {
  std::string program;            // a path; not looked up in PATH
  std::vector<std::string> args;  // without the program's name
  // Written to standard input, which is then closed (end of input).
  std::string input{};
  // Set (or replaced) in the program's environment, which is otherwise ours.
  std::vector<std::pair<std::string, std::string>> env{};
  std::chrono::milliseconds limit{std::chrono::seconds(60)};
};

ProgramRun runProgram(const ProgramSpec& spec);

// One turn of a terminal dialogue: wait until `waitFor` has appeared in the
// output (after what earlier turns waited for) and, with `afterEchoOff`, until
// the program has switched the terminal's echo off; then type `send`.
struct TerminalTurn {
  std::string waitFor;
  std::string send;
  bool afterEchoOff = false;
};

// Runs the program on a new pseudo-terminal (its controlling terminal, with
// the usual echo and line editing) and plays `turns` in order; spec.input is
// not used. Gives everything the terminal showed, echo included, in `out`.
// A turn whose text never appears ends the run at the time limit.
ProgramRun runInPseudoTerminal(const ProgramSpec& spec, const std::vector<TerminalTurn>& turns);

// A program started in the background (a simulator, a server), ended with
// SIGTERM (then SIGKILL) when the object goes. Its standard output and error
// go to a file.
class BackgroundProgram {
 public:
  // Starts the program; when `readyText` is not empty, waits (at most `limit`)
  // until its output shows that text and fails the current test otherwise.
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& readyText = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool ready() const { return ready_; }
  // Everything the program has written so far.
  std::string output() const;
  // Sends SIGTERM, waits for the end (SIGKILL after 5 seconds), gives the status.
  int stop();

 private:
  int pid_ = -1;
  bool ready_ = false;
  int status_ = -1;
  std::string logPath_;
};

}  // namespace testing_support
