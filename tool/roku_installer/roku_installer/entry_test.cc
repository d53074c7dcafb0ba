// The help path of runMain(), main()'s dispatch: the text on standard output,
// nothing on standard error, status 0, whatever else the command line asks
// for. It runs in the test's own process on both systems; the two built
// programs' --help are compared byte for byte by scripts/windows-test.sh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roku_installer/entry.h"

namespace cli {
namespace {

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
  const std::vector<Arguments> commandLines = {
      {"--help"},
      {"-h"},
      {"--cli", "--help"},
      {"--help", "--cli"},
      {"--ip", "1.2.3.4", "-h"},
      {"--password", "-h"},
      {"--zip", "nope.zip", "--no-browser", "--help"},
  };
  for (const Arguments& args : commandLines) {
    SCOPED_TRACE(testing::PrintToString(args));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runMain(args);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace cli
