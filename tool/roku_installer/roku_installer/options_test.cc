#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "roku_installer/options.h"

namespace cli {
namespace {

TEST(Arg, TakesTheWordAfterTheFirstOccurrence) {
  struct Case {
    Arguments args;
    const char* option;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, "--ip", std::nullopt},
      {{"--cli"}, "--ip", std::nullopt},
      {{"--ip"}, "--ip", std::nullopt},  // last word: no value
      {{"--ip", "192.168.1.40"}, "--ip", "192.168.1.40"},
      {{"--ip", ""}, "--ip", ""},  // an empty value is a value
      {{"--ip", " 10.0.0.2 "}, "--ip", " 10.0.0.2 "},  // unchanged, spaces kept
      {{"--ip", "a", "--ip", "b"}, "--ip", "a"},  // the first one counts
      {{"--password", "--no-launch"}, "--password", "--no-launch"},  // another option's name
      {{"--ip=1.2.3.4"}, "--ip", std::nullopt},  // no combined form
      {{"--IP", "1.2.3.4"}, "--ip", std::nullopt},  // case matters
      {{"--zip"}, "--zip", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.option);
    EXPECT_EQ(arg(c.args, c.option), c.expected);
  }
}

TEST(HasFlag, MatchesWholeWordsOnly) {
  EXPECT_TRUE(hasFlag({"x", "--no-launch"}, "--no-launch"));
  EXPECT_FALSE(hasFlag({"--no-launchx"}, "--no-launch"));
  EXPECT_FALSE(hasFlag({"--NO-LAUNCH"}, "--no-launch"));
}

struct ProcessRun {
  int status;
  std::string out;
};

// Runs the built program with stdin from /dev/null and gives its stdout.
ProcessRun runInstaller(const std::string& args) {
  const std::string command = std::string(ROKU_INSTALLER_BIN) + " " + args + " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProcessRun run{-1, {}};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(Help, PrintsTheThirteenLinesExactlyAndWinsOverEverything) {
  const std::string expected =
      "VelvetCast Roku installer\n"
      "\n"
      "  Finds your Roku on the network, sends it the VelvetCast channel and starts it.\n"
      "  Run it with no options and a page opens in your browser that walks you through it.\n"
      "\n"
      "Usage: roku_installer [options]\n"
      "  --cli             ask the questions here in the terminal instead of opening a page\n"
      "  --ip ADDRESS      the Roku's address (skip the search); runs in the terminal\n"
      "  --password TEXT   the developer password you chose on the TV; runs in the terminal\n"
      "  --zip FILE        install this channel file instead of downloading the newest release\n"
      "  --no-launch       do not start the channel afterwards\n"
      "  --no-browser      do not open the page (it prints the address to open yourself)\n"
      "  --help            this text\n";
  for (const char* args : {"--help", "-h", "--cli --help", "--help --cli", "--ip 1.2.3.4 -h",
                           "--password -h", "--zip nope.zip --no-browser --help"}) {
    SCOPED_TRACE(args);
    const ProcessRun run = runInstaller(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
  }
}

}  // namespace
}  // namespace cli
