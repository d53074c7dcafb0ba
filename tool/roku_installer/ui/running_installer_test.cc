// The file that names a running installer's page: what counts as an address
// in it, when an installer is taken for running, and the file's life.
#include "ui/running_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/http_server.h"
#include "support/temp_dir.h"
#include "ui/installer_ui.h"
#include "ui/test_support.h"

namespace ui {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

TEST(PageAddressIn, OnlyThisProgramsPageAddresses) {
  const struct {
    std::string text;
    std::optional<std::string> address;
  } cases[] = {
      {"http://127.0.0.1:8080/?t=" + kToken + "\n", "http://127.0.0.1:8080/?t=" + kToken},
      {"http://127.0.0.1:1/?t=" + kToken, "http://127.0.0.1:1/?t=" + kToken},
      {"http://127.0.0.1:8080/?t=" + kToken + "\n\n", std::nullopt},
      {"http://127.0.0.1:8080/?t=" + kToken.substr(1), std::nullopt},
      {"http://127.0.0.1:8080/?t=0123456789ABCDEF0123456789ABCDEF", std::nullopt},
      {"http://192.168.1.2:8080/?t=" + kToken, std::nullopt},
      {"http://127.0.0.1:8080@example.com/?t=" + kToken, std::nullopt},
      {"https://127.0.0.1:8080/?t=" + kToken, std::nullopt},
      {"http://127.0.0.1:123456/?t=" + kToken, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pageAddressIn(c.text), c.address) << c.text;
  }
}

class RunningInstallerFile : public testing::Test {
 protected:
  std::string write(const std::string& text, int mode = 0600) {
    platform::replaceFile(path_, text);
    std::filesystem::permissions(path_, static_cast<std::filesystem::perms>(mode));
    return path_;
  }
  ::testing_support::TempDir dir_;
  std::string path_ = dir_.path() + "/roku_installer/page-address";
};

TEST_F(RunningInstallerFile, AnInstallerIsFoundOnlyWhereOneAnswersWithTheToken) {
  testing_support::RunningUi running(std::make_unique<InstallerUi>());
  running.start();
  const std::string address = running.address();
  // Something else that answers every request with 200 on a port of its own.
  platform::HttpServer other("127.0.0.1", 0, [](platform::HttpExchange& exchange) {
    return [](platform::HttpExchange& ex) -> platform::Task<void> {
      ex.setStatus(200);
      auto sending = ex.send(platform::Bytes("hello"));
      co_await std::move(sending);
    }(exchange);
  });
  other.start();
  const std::string notAnInstaller =
      "http://127.0.0.1:" + std::to_string(other.port()) + "/?t=" + kToken;
  const std::string otherToken = "http://127.0.0.1:" + std::to_string(running.port()) +
                                 "/?t=" + std::string(32, 'f');
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no file
    int mode;
    std::optional<std::string> found;
  } cases[] = {
      {"the running installer's", address + "\n", 0600, address},
      {"no file", std::nullopt, 0600, std::nullopt},
      {"nothing listens there", "http://127.0.0.1:1/?t=" + kToken + "\n", 0600, std::nullopt},
      {"another token", otherToken + "\n", 0600, std::nullopt},
      {"not an address", "hello\n", 0600, std::nullopt},
      {"something else answers there", notAnInstaller + "\n", 0600, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    if (c.text) write(*c.text, c.mode);
    EXPECT_EQ(platform::run(runningInstaller(path_)), c.found);
  }
  // Asking changed nothing there: no ping, no page.
  EXPECT_EQ(running.api("/api/status", std::nullopt).status, 200);
  platform::run(other.close());
}

TEST_F(RunningInstallerFile, RecordIsPrivateAndGoesWithItsInstaller) {
  const std::string mine = "http://127.0.0.1:8080/?t=" + kToken;
  {
    // A stale file of an installer that ended without removing it.
    write("http://127.0.0.1:1/?t=" + std::string(32, 'e') + "\n");
    PageAddressRecord record(path_, mine);
    EXPECT_EQ(platform::readSmallPrivateFile(path_, 256), mine + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(path_));

  // Replaced meanwhile by another installer's: that one is left alone.
  const std::string other = "http://127.0.0.1:9090/?t=" + std::string(32, 'a') + "\n";
  {
    PageAddressRecord record(path_, mine);
    write(other);
  }
  EXPECT_EQ(platform::readFile(path_), other);
}

}  // namespace
}  // namespace ui
