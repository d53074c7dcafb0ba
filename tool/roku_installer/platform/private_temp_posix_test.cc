// The program's private files: only the user's, and gone however the
// program ends. Each ending runs in a child process of its own, whose
// $TMPDIR is the test's folder, so that what it leaves behind shows there.
#include "platform/private_temp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ending_signals.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

std::vector<std::string> leftIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().string());
  }
  return names;
}

TEST(PrivateTemp, OnlyTheUserCanReadThem) {
  const testing_support::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    ::umask(0);
    const std::string path = writePrivateTempFile("channel.zip", "PK bytes");
    struct stat file {}, folder {};
    const bool ok = ::stat(path.c_str(), &file) == 0 &&
                    ::stat(std::filesystem::path(path).parent_path().c_str(), &folder) == 0 &&
                    (file.st_mode & 0777) == 0600 && (folder.st_mode & 0777) == 0700 &&
                    path.starts_with(dir.path() + "/") && privateTempPath("channel.zip") == path;
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "modes, place or name";
}

TEST(PrivateTemp, GoneHoweverTheProgramEnds) {
  struct Case {
    std::string name;
    std::function<void()> end;  // runs in the child after the files are written
    int signal;                 // the signal that ends the child, or 0 for an exit
  };
  const std::vector<Case> cases = {
      {"return from main", [] { std::exit(3); }, 0},
      {"an ending signal nothing catches", [] { ::raise(SIGTERM); }, SIGTERM},
      {"Ctrl+C", [] { ::raise(SIGINT); }, SIGINT},
      // What the program does after EndingSignals told it of the signal
      // (the loop is left out: a forked child cannot share the parent's).
      {"an ending signal caught, then ended by", [] { endBySignal(SIGHUP); }, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("TMPDIR", dir.path().c_str(), 1);
      writePrivateTempFile("mended.zip", "PK bytes");
      writePrivateTempFile("packed.zip", "PK other bytes");
      c.end();
      std::_Exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    EXPECT_EQ(leftIn(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace platform
