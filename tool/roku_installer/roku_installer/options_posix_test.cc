// The built program's --help, run as a process. The Windows build's is
// compared with this one's byte for byte by scripts/windows-test.sh.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace cli {
namespace {

// `status` is the exit code, or -1 when the process did not end by a normal exit.
struct ProcessRun {
  int status;
  std::string out;
};

// Runs the built program with stdin from /dev/null and gives its stdout.
ProcessRun runInstaller(const std::string& args) {
  // `args` goes to the shell unquoted, which splits it into words, so it may hold no characters
  // that the shell treats specially. Standard error joins the same pipe, so a stray message there
  // shows up in `out` and breaks an exact comparison.
  const std::string command = std::string(ROKU_INSTALLER_BIN) + " " + args + " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ProcessRun run{-1, {}};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // pclose() waits for the process and gives a wait status, which has to be unpacked to get the
  // exit code. It comes after the read loop has met the end of the output, so the program is not
  // cut off while still writing.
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
  // Help must win wherever it stands: before or after other options, and even as the word that
  // follows --password.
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
