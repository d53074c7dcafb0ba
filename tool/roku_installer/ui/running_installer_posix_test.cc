// The page-address file's modes: a file others may write could point this
// program at a page of their choosing, so only a private one is trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "ui/installer_ui.h"
#include "ui/running_installer.h"
#include "ui/test_support.h"

namespace ui {
namespace {

class RunningInstallerFileMode : public testing::Test {
 protected:
  void write(const std::string& text, int mode) {
    platform::replaceFile(path_, text);
    std::filesystem::permissions(path_, static_cast<std::filesystem::perms>(mode));
  }
  ::testing_support::TempDir dir_;
  std::string path_ = dir_.path() + "/roku_installer/page-address";
};

TEST_F(RunningInstallerFileMode, OnlyAPrivateFileIsTrusted) {
  testing_support::RunningUi running(std::make_unique<InstallerUi>());
  running.start();
  const std::string address = running.address();
  const struct {
    const char* name;
    int mode;
    std::optional<std::string> found;
  } cases[] = {
      {"private", 0600, address},
      {"readable by all", 0644, address},
      {"writable by the group", 0620, std::nullopt},
      {"writable by others", 0602, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(address + "\n", c.mode);
    EXPECT_EQ(platform::run(runningInstaller(path_)), c.found);
  }
}

TEST_F(RunningInstallerFileMode, TheRecordIsWrittenPrivate) {
  PageAddressRecord record(path_, "http://127.0.0.1:8080/?t=" + std::string(32, '0'));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace ui
