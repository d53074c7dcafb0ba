// The page's password step with the system's keyring, through the HTTP
// interface against the simulated player and a real Secret Service
// (gnome-keyring on a session bus of the test's own): the check says whether
// a password can be kept and whether one is remembered; an install keeps a
// typed one when asked, uses the remembered one, and loses it when the
// player refuses it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/event_loop.h"
#include "roku/package/release_download.h"
#include "roku/package/testing_package.h"
#include "roku_sim/simulated_player.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"
#include "ui/installer_ui.h"
#include "ui/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing_support::PrivateKeyring;

const std::string kSerial = "X00400VELVET";  // the simulator's own

platform::Task<roku::ChannelPackage> package() {
  co_return roku::testPackage(::testing_support::channelZip(), "velvetcast-1.2.0-roku.zip",
                              "v1.2.0");
}

platform::Task<std::vector<std::string>> noHosts(platform::Duration) {
  co_return std::vector<std::string>{};
}

class PageKeyring : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keyring.ready()) << keyring.log();
    keyring.enter();
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    player.start();
    auto installer = std::make_unique<InstallerUi>(
        [](roku::TransferProgress) { return package(); }, /*launch=*/false);
    installer->discover = noHosts;
    installer->newClient = [this](const std::string& host) {
      // The player at that address: the fixture's, or one added.
      return testing_support::simClient(host, player, others);
    };
    running.emplace(std::move(installer));
    running->start();
  }
  void TearDown() override {
    running.reset();
    player.stop();
    for (auto& other : others) other->stop();
  }

  boost::json::object check() {
    const auto reply = running->api("/api/check", R"({"host":")" + player.address() + "\"}");
    return boost::json::parse(reply.body).as_object();
  }

  // Installs as the page does and gives the final status.
  boost::json::object install(const std::string& password, bool useRemembered, bool remember) {
    const std::string body = R"({"host":")" + player.address() + R"(","password":")" + password +
                             R"(","useRemembered":)" + (useRemembered ? "true" : "false") +
                             R"(,"remember":)" + (remember ? "true" : "false") +
                             // The same channel again each time.
                             R"(,"again":true})";
    EXPECT_EQ(running->api("/api/install", body).body, R"({"started":true})");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      auto now = boost::json::parse(running->api("/api/status", std::nullopt).body).as_object();
      if (now.at("state") != "running" || std::chrono::steady_clock::now() > deadline) return now;
      platform::run(platform::sleep(20ms));
    }
  }

  PrivateKeyring keyring;
  ::testing_support::TempDir state;
  sim::SimulatedPlayer player{sim::SimulatedPlayer::Options::forTests()};
  std::vector<std::unique_ptr<sim::SimulatedPlayer>> others;
  std::optional<testing_support::RunningUi> running;
};

TEST_F(PageKeyring, KeepsATypedPasswordWhenAskedThenUsesIt) {
  auto checked = check();
  EXPECT_EQ(checked.at("keyring"), true);
  EXPECT_FALSE(checked.contains("rememberedPassword"));

  // The box left unticked: nothing kept.
  EXPECT_EQ(install("1234", false, false).at("state"), "done");
  EXPECT_EQ(keyring.lookup(kSerial), std::nullopt);
  EXPECT_EQ(install("1234", false, true).at("state"), "done");
  EXPECT_EQ(keyring.lookup(kSerial), "1234");

  checked = check();
  EXPECT_EQ(checked.at("rememberedPassword"), "Using the password remembered for Living Room.");
  // No password sent: the remembered one is used.
  const auto used = install("", true, true);
  EXPECT_EQ(used.at("state"), "done");
  EXPECT_EQ(used.at("passwordRefused"), false);
}

TEST_F(PageKeyring, ARefusedRememberedPasswordIsRemovedAndTheFieldComesBack) {
  ASSERT_TRUE(keyring.store(kSerial, "changed-on-the-tv"));
  ASSERT_TRUE(check().contains("rememberedPassword"));

  const auto refused = install("", true, true);
  EXPECT_EQ(refused.at("state"), "failed");
  EXPECT_EQ(refused.at("passwordRefused"), true);
  EXPECT_EQ(keyring.lookup(kSerial), std::nullopt);
  EXPECT_FALSE(check().contains("rememberedPassword"));
  // "Use another password" with the box ticked replaces it.
  EXPECT_EQ(install("1234", false, true).at("state"), "done");
  EXPECT_EQ(keyring.lookup(kSerial), "1234");
}

// Several players in one job: each block's own choice reaches its own
// player's part. The first uses its remembered password, the second a typed
// one with the box ticked, the third a typed one with it unticked.
TEST_F(PageKeyring, SeveralPlayersEachTakeTheirOwnChoice) {
  for (int n : {2, 3}) {
    auto options = sim::SimulatedPlayer::Options::forTests();
    options.address = "127.0.0." + std::to_string(n);
    others.push_back(std::make_unique<sim::SimulatedPlayer>(options));
    others.back()->config().serialNumber = "X00400OTHER" + std::to_string(n);
    others.back()->config().userDeviceName = "Room " + std::to_string(n);
    others.back()->start();
  }
  ASSERT_TRUE(keyring.store(kSerial, "1234"));

  const std::string body = R"({"players":[{"host":")" + player.address() +
                           R"(","password":"","useRemembered":true,"remember":true},)" +
                           R"({"host":")" + others[0]->address() +
                           R"(","password":"1234","remember":true},)" + R"({"host":")" +
                           others[1]->address() +
                           R"(","password":"1234","remember":false}]})";
  ASSERT_EQ(running->api("/api/install", body).body, R"({"started":true})");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  boost::json::object final;
  for (;;) {
    final = boost::json::parse(running->api("/api/status", std::nullopt).body).as_object();
    if (final.at("state") != "running" || std::chrono::steady_clock::now() > deadline) break;
    platform::run(platform::sleep(20ms));
  }
  ASSERT_EQ(final.at("state"), "done") << boost::json::serialize(final);
  EXPECT_EQ(keyring.lookup(kSerial), "1234");
  EXPECT_EQ(keyring.lookup("X00400OTHER2"), "1234");
  EXPECT_EQ(keyring.lookup("X00400OTHER3"), std::nullopt);
}

TEST(PageWithoutKeyring, TheCheckSaysSoAndAnEmptyPasswordIsRefused) {
  const ::testing_support::TempDir runtime;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  sim::SimulatedPlayer player{sim::SimulatedPlayer::Options::forTests()};
  player.start();
  auto installer = std::make_unique<InstallerUi>(
      [](roku::TransferProgress) { return package(); }, /*launch=*/false);
  installer->discover = noHosts;
  installer->newClient = [&player](const std::string& host) {
    roku::RokuClientSettings settings;
    settings.ecpPort = player.ecpPort();
    settings.installerPort = player.installerPort();
    settings.timeout = 5s;
    return std::make_shared<roku::RokuClient>(host, settings);
  };
  testing_support::RunningUi running(std::move(installer));
  running.start();
  const auto checked = boost::json::parse(
      running.api("/api/check", R"({"host":")" + player.address() + "\"}").body).as_object();
  EXPECT_FALSE(checked.contains("keyring"));
  EXPECT_FALSE(checked.contains("rememberedPassword"));
  const auto reply = running.api(
      "/api/install", R"({"host":")" + player.address() + R"(","password":"","remember":true})");
  EXPECT_NE(reply.body.find("Type the password you chose on the TV."), std::string::npos)
      << reply.body;
  player.stop();
}

}  // namespace
}  // namespace ui
