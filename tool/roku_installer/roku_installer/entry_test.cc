// The paths of runMain(), main()'s dispatch, that end before any mode
// starts: the help text and the version on standard output (status 0,
// whatever else the command line asks for), a command line not understood on
// standard error (status 2). It runs in the test's own process on both systems; the two built
// programs' --help are compared byte for byte by scripts/windows-test.sh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roku_installer/entry.h"
#include "roku_installer/options.h"

namespace cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome runCaptured(const Arguments& args) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.status = runMain(args);
  outcome.err = testing::internal::GetCapturedStderr();
  outcome.out = testing::internal::GetCapturedStdout();
  return outcome;
}

TEST(Help, PrintsItsLinesExactlyAndWinsOverEverything) {
  const std::string expected =
      "VelvetCast Roku installer\n"
      "\n"
      "  Finds your Roku on the network, sends it the VelvetCast channel and starts it.\n"
      "  Run it with no options and a page opens in your browser that walks you through it.\n"
      "\n"
      "Usage: roku_installer [options]\n"
      "  --cli             ask the questions here in the terminal instead of opening a page\n"
      "  --ip ADDRESS      the Roku's address (skip the search); runs in the terminal\n"
      "                    several Rokus: give it again, or a list like 192.168.1.40,192.168.1.41\n"
      "  --password TEXT   the developer password you chose on the TV; runs in the terminal\n"
      "  --password-file FILE  the same, read from the first line of a file only you can read\n"
      "  --zip FILE        install this channel file (or folder) instead of downloading the newest release\n"
      "  --no-launch       do not start the channel afterwards\n"
      "  --no-browser      do not open the page (it prints the address to open yourself)\n"
      "  --json            for scripts: standard output holds only one JSON document, written\n"
      "                    at the end; the questions and lines go to standard error. Keys:\n"
      "                    package {name, version}, players [{host, serial, label, outcome,\n"
      "                    message, details}], outcome being installed, identical, refused,\n"
      "                    failed or skipped; runs in the terminal\n"
      "  --forget          forget every password and player remembered on this computer\n"
      "  --version         the program's version\n"
      "  --help            this text\n";
  const std::vector<Arguments> commandLines = {
      {"--help"},
      {"-h"},
      {"--cli", "--help"},
      {"--help", "--cli"},
      {"--ip", "1.2.3.4", "-h"},
      {"--password", "-h"},
      {"--zip", "nope.zip", "--no-browser", "--help"},
      {"--clii", "--help"},
      {"--help", "--version"},
  };
  for (const Arguments& args : commandLines) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome outcome = runCaptured(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Version, PrintsTheVersionLineOnly) {
  for (const Arguments& args : {Arguments{"--version"}, Arguments{"--cli", "--version"},
                                Arguments{"--version", "--clii"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome outcome = runCaptured(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "roku_installer " ROKU_INSTALLER_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
  }
}

// A command line the program does not understand starts no mode (no page,
// no browser, no question): one line that names the fault and the hint.
TEST(CommandLine, NotUnderstoodEndsWithStatusTwoAndTheHint) {
  const struct {
    const char* name;
    Arguments args;
    std::string fault;
  } cases[] = {
      {"a mistyped flag", {"--clii"}, "unknown option '--clii'"},
      {"after good options", {"--ip", "1.2.3.4", "--no-lanch"}, "unknown option '--no-lanch'"},
      {"a word that is no option", {"channel.zip"}, "unexpected argument 'channel.zip'"},
      {"a value without its option", {"--cli", "1.2.3.4"}, "unexpected argument '1.2.3.4'"},
      {"an option without its value", {"--no-browser", "--zip"}, "option '--zip' needs a value"},
      {"a password file without its name", {"--password-file"},
       "option '--password-file' needs a value"},
      {"two passwords", {"--password", "1234", "--password-file", "pw.txt"},
       "'--password' and '--password-file' cannot be used together"},
      {"controls in the word are not written raw",
       {"--x\x1b]0;owned\x07"},
       "unknown option '--x\xEF\xBF\xBD]0;owned\xEF\xBF\xBD'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runCaptured(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "roku_installer: " + c.fault + "\nTry 'roku_installer --help'.\n");
  }
}

// The value of an option is taken whatever it looks like, as it always was.
TEST(CommandLine, AnOptionsValueMayLookLikeAnOption) {
  EXPECT_EQ(commandLineFault({"--password", "--cli", "--zip", "-x.zip"}), std::nullopt);
  EXPECT_EQ(commandLineFault({}), std::nullopt);
}

}  // namespace
}  // namespace cli
