#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Runs a shell script as the program; the script itself is only an argument,
// so runProcess still involves no shell of its own.
int runScript(const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run(runProcess("sh", args));
}

TEST(RunProcess, GivesTheExitStatus) {
  struct Case {
    std::string script;
    int status;
  };
  const std::vector<Case> cases = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + 15},
      {"kill -KILL $$", 128 + 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runScript(c.script), c.status) << c.script;
  }
}

TEST(RunProcess, ReadsBothStreamsToTheirEnd) {
  // Each writes far more than a pipe holds, so a child whose streams are not
  // both read at once never ends.
  const std::vector<std::string> scripts = {
      "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 4",
      "head -c 3000000 /dev/zero >&2; head -c 3000000 /dev/zero; exit 4",
      "for i in 1 2 3 4 5 6 7 8; do head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2; done; "
      "exit 4",
  };
  for (const auto& script : scripts) {
    EXPECT_EQ(runScript(script), 4) << script;
  }
}

TEST(RunProcess, WaitsUntilTheStreamsEndAfterTheChildExits) {
  // The child exits at once; a program it started keeps standard output open
  // for a while. The run ends only once that program has closed it too.
  testing_support::TempDir dir;
  const std::string marker = dir.path() + "/late";
  const int status = runScript("(sleep 0.3; echo done > \"$1\") & exit 2", {marker});
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(RunProcess, GraceEndsTheReadsSoonAfterTheChildExits) {
  // The child exits at once and leaves a program running that holds its
  // standard output and error open for 30 s, as a browser started by a URL
  // opener does.
  testing_support::TempDir dir;
  const std::string pidFile = dir.path() + "/pid";
  const auto begin = std::chrono::steady_clock::now();
  const int status = run(runProcess(
      "sh", {"-c", "sleep 30 & echo $! > \"$1\"; echo started; exit 3", "sh", pidFile}, 300ms));
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(status, 3);
  EXPECT_LT(took, 5s);
  const std::string pid = readFile(pidFile);
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGKILL);
}

TEST(RunProcess, GraceStillReadsWhatEndsInTime) {
  // Much more output than a pipe holds, then exit: read to its end.
  EXPECT_EQ(run(runProcess("sh", {"-c", "head -c 3000000 /dev/zero; exit 4"}, 1s)), 4);
  // A program left behind that closes the streams within the grace is waited for.
  testing_support::TempDir dir;
  const std::string marker = dir.path() + "/late";
  EXPECT_EQ(run(runProcess("sh", {"-c", "(sleep 0.3; echo done > \"$1\") & exit 2", "sh", marker},
                           5s)),
            2);
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Still fails the same way when the program cannot start.
  EXPECT_THROW(run(runProcess("roku-installer-test-no-such-program", {}, 1s)), FileSystemError);
}

TEST(RunProcess, PassesArgumentsExactlyWithoutAShell) {
  testing_support::TempDir dir;
  const std::string out = dir.path() + "/args";
  const std::string pwned = dir.path() + "/pwned";
  const std::vector<std::string> args = {
      "two words",
      "",
      "'single'",
      "\"double\"",
      "a;b",
      "$(touch " + pwned + ")",
      "`touch " + pwned + "`",
      "*",
      "back\\slash",
      "line\nbreak",
      "$HOME",
      "> redirect",
      "caf\xc3\xa9",
  };
  // The script writes each argument it got, ended by a NUL byte.
  std::vector<std::string> extra{out};
  extra.insert(extra.end(), args.begin(), args.end());
  ASSERT_EQ(runScript("f=$1; shift; printf '%s\\0' \"$@\" > \"$f\"", extra), 0);

  std::string expected;
  for (const auto& arg : args) expected += arg + '\0';
  EXPECT_EQ(readFile(out), expected);
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST(RunProcess, FindsTheProgramThroughThePath) {
  EXPECT_EQ(run(runProcess("true", {})), 0);
  EXPECT_EQ(run(runProcess("false", {})), 1);
}

TEST(RunProcess, FailsWhenTheProgramCannotStart) {
  testing_support::TempDir dir;
  const std::string notExecutable = dir.write("plain.txt", "just text\n");
  const std::vector<std::string> programs = {
      "roku-installer-test-no-such-program",
      dir.path() + "/missing",
      notExecutable,
      dir.path(),
  };
  for (const auto& program : programs) {
    EXPECT_THROW(run(runProcess(program, {"x"})), FileSystemError) << program;
  }
}

TEST(RunProcess, MessageIsShortAndLowerCase) {
  try {
    run(runProcess("roku-installer-test-no-such-program", {}));
    FAIL() << "no failure";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), "no such file or directory");
  }
}

// Puts a pipe holding some text in place of this process's standard input
// while a test runs, so that a child that inherited it would read the text.
class StdinWithText : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = ::dup(0);
    ASSERT_GE(saved_, 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "hello\n", 6), 6);
    ::close(ends[1]);
    ASSERT_EQ(::dup2(ends[0], 0), 0);
    ::close(ends[0]);
  }
  void TearDown() override {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST_F(StdinWithText, ChildSeesStandardInputAtItsEnd) {
  EXPECT_EQ(runScript("if read line; then exit 1; fi; exit 0"), 0);
}

TEST(RunProcess, ChildGetsOnlyTheThreeStandardDescriptors) {
  // A descriptor this process leaves open across exec, as a socket would be.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const int status = runScript("[ -e /proc/$$/fd/$1 ] && exit 1; exit 0", {std::to_string(leaked)});
  ::close(leaked);
  EXPECT_EQ(status, 0);
}

TEST(RunProcess, LoopRunsWhileTheChildRuns) {
  int ticks = 0;
  const int status = run([&]() -> Task<int> {
    PeriodicTimer timer(50ms, [&] { ++ticks; });
    // Named, not made inside the co_await: see platform/task.h.
    const std::string program = "sleep";
    const std::vector<std::string> args{"0.5"};
    co_return co_await runProcess(program, args);
  }());
  EXPECT_EQ(status, 0);
  EXPECT_GE(ticks, 3);
}

TEST(RunProcess, SeveralChildrenAtOnce) {
  std::vector<Task<int>> runs;
  for (int i = 0; i < 5; ++i) {
    runs.push_back(runProcess("sh", {"-c", "sleep 0.2; exit " + std::to_string(i)}));
  }
  const auto statuses = run(gather(std::move(runs)));
  EXPECT_EQ(statuses, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace platform
