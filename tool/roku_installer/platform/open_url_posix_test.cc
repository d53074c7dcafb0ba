// Opening an address with a stand-in `xdg-open` placed first on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/open_url.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Puts a folder with an `xdg-open` script first on PATH while a test runs.
class StandInOpener : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = ::getenv("PATH");
    savedPath_ = path ? path : "";
    bin_ = dir_.path() + "/bin";
    std::filesystem::create_directory(bin_);
    record_ = dir_.path() + "/args";
    ::setenv("ROKU_TEST_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    ::unsetenv("ROKU_TEST_RECORD");
  }

  // The script body runs after a line that records every argument, each
  // ended by a NUL byte.
  void install(const std::string& body) {
    const std::string script = dir_.write(
        "bin/xdg-open",
        "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$ROKU_TEST_RECORD\"\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }

  // Whether the opener took `url`, and how long that took.
  struct Opened {
    bool taken;
    std::chrono::steady_clock::duration took;
  };
  Opened open(const std::string& url) {
    const auto begin = std::chrono::steady_clock::now();
    const bool taken = run(openUrl(url));
    return {taken, std::chrono::steady_clock::now() - begin};
  }

  testing_support::TempDir dir_;
  std::string bin_;
  std::string record_;
  std::string savedPath_;
};

TEST_F(StandInOpener, GetsTheAddressAsItsOnlyArgument) {
  install("exit 0");
  const std::string url = "http://127.0.0.1:4321/?t=0123456789abcdef0123456789abcdef&x=$(y) z";
  EXPECT_TRUE(open(url).taken);
  EXPECT_EQ(readFile(record_), url + '\0');
}

TEST_F(StandInOpener, FailuresAreNotTakenAndNeverThrow) {
  install("echo some noise; echo more noise >&2; exit 7");
  Opened opened{};
  EXPECT_NO_THROW(opened = open("http://127.0.0.1:1/"));
  EXPECT_FALSE(opened.taken);
  EXPECT_TRUE(std::filesystem::exists(record_));

  // No opener on PATH at all.
  ::setenv("PATH", (dir_.path() + "/empty").c_str(), 1);
  opened.taken = true;
  EXPECT_NO_THROW(opened = open("http://127.0.0.1:1/"));
  EXPECT_FALSE(opened.taken);
}

TEST_F(StandInOpener, BrowserLeftRunningDoesNotHoldIt) {
  // The opener starts a "browser" in the background that inherits its
  // output streams and keeps them for 30 s, then exits itself.
  install("sleep 30 &\necho $! > \"$ROKU_TEST_RECORD.pid\"\nexit 0");
  const Opened opened = open("http://127.0.0.1:1/");
  EXPECT_TRUE(opened.taken);
  EXPECT_LT(opened.took, 5s);
  const std::string pid = readFile(record_ + ".pid");
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGKILL);
}

}  // namespace
}  // namespace platform
