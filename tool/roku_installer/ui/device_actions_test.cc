// The scan, the check and the Developer Settings key presses through the
// HTTP interface, against fake players on loopback addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_server.h"
#include "ui/installer_ui.h"
#include "ui/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing_support::answer;
using testing_support::deviceInfoXml;
using testing_support::FakePlayer;
using testing_support::Reply;
using testing_support::RunningUi;

// Waits until `ready` holds or `limit` has passed; gives whether it held.
// `ready` is the caller's lambda itself, not a std::function, so that
// awaiting this makes no object with a destructor (see platform/task.h).
template <class Ready>
platform::Task<bool> waitUntil(Ready ready, platform::Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    co_await platform::sleep(5ms);
  }
  co_return ready();
}

class DeviceActions : public testing::Test {
 protected:
  DeviceActions() : running(std::make_unique<InstallerUi>()) {
    running.ui().discover = [this](platform::Duration wait) {
      discoverWaits.push_back(wait);
      return found(discovered);
    };
    // Players are reached at their fake servers' ports; a host without one
    // gets a port where nothing listens.
    running.ui().newClient = [this](const std::string& host) {
      roku::RokuClientSettings settings;
      settings.ecpPort = 1;
      settings.installerPort = 1;
      if (auto it = players.find(host); it != players.end()) settings = it->second->settings();
      auto client = std::make_shared<roku::RokuClient>(host, settings);
      clients.made.push_back(client);
      return client;
    };
    running.start();
  }

  static platform::Task<std::vector<std::string>> found(std::vector<std::string> hosts) {
    co_return hosts;
  }

  void addPlayer(const std::string& address, FakePlayer::Handler handler) {
    players[address] = std::make_unique<FakePlayer>(address, std::move(handler));
  }

  std::map<std::string, std::unique_ptr<FakePlayer>> players;
  std::vector<std::string> discovered;
  std::vector<platform::Duration> discoverWaits;
  testing_support::ClientLog clients;
  RunningUi running;
};

TEST_F(DeviceActions, ScanListsEveryHostInDiscoveryOrderAskingAllAtOnce) {
  int arrived = 0;
  int sawBoth = 0;
  auto named = [&](std::string name, std::string model) {
    return [&, name, model](platform::HttpExchange& ex) -> platform::Task<void> {
      // Each answers only once both questions have arrived (or a while has
      // passed), so one after the other would show.
      ++arrived;
      if (co_await waitUntil([&] { return arrived >= 2; }, 3s)) ++sawBoth;
      if (ex.path() != "/query/device-info") {
        co_await answer(ex, 404, "");
      } else if (name.empty()) {
        co_await answer(ex, 404, "");
      } else {
        const std::string xml = deviceInfoXml(name, model);
        co_await answer(ex, 200, xml);
      }
    };
  };
  addPlayer("127.0.0.3", named("Living Room", "Roku Ultra"));
  addPlayer("127.0.0.2", named("", ""));  // answers, but without device information
  discovered = {"127.0.0.3", "127.0.0.2", "127.0.0.4"};  // .4: nothing listens

  const Reply reply = running.api("/api/scan");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"devices":[{"host":"127.0.0.3","label":"Living Room (Roku Ultra) 127.0.0.3"},)"
            R"({"host":"127.0.0.2","label":"127.0.0.2"},{"host":"127.0.0.4","label":"127.0.0.4"}]})");
  EXPECT_EQ(sawBoth, 2);
  EXPECT_EQ(discoverWaits, std::vector<platform::Duration>{3s});
  EXPECT_EQ(clients.made.size(), 3u);
  EXPECT_TRUE(clients.allClosed());
}

// Whatever one player sends, the others are still listed; an answer that
// cannot be read lists its player under its address alone.
TEST_F(DeviceActions, ScanListsEveryPlayerWhateverOneOfThemSends) {
  const std::string spaces(30000, ' ');
  auto sending = [](std::string document) {
    return [document](platform::HttpExchange& ex) -> platform::Task<void> {
      co_await answer(ex, 200, document);
    };
  };
  addPlayer("127.0.0.2", sending(deviceInfoXml("Den", "Roku Express")));
  addPlayer("127.0.0.3", sending(deviceInfoXml("Living" + spaces + "Room", "Roku Ultra")));
  addPlayer("127.0.0.4", sending(std::string("\xff\xfe not text", 11)));
  discovered = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

  const Reply reply = running.api("/api/scan");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"devices":[{"host":"127.0.0.2","label":"Den (Roku Express) 127.0.0.2"},)"
            R"({"host":"127.0.0.3","label":"Living)" + spaces +
                R"(Room (Roku Ultra) 127.0.0.3"},{"host":"127.0.0.4","label":"127.0.0.4"}]})");
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(DeviceActions, ScanThatFindsNothing) {
  EXPECT_EQ(running.api("/api/scan").body, R"({"devices":[]})");
  EXPECT_TRUE(clients.made.empty());
}

// The version facts of a check whose player lists no channels.
const std::string kNoFacts =
    R"(,"installed":null,"package":null,"versions":null,"button":"Install","confirm":false})";

TEST_F(DeviceActions, CheckAsksBothProbesAtOnce) {
  struct Case {
    std::string name;
    int deviceStatus;     // 0: no player at all
    int installerStatus;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"on", 200, 200,
       R"({"host":"127.0.0.2","label":"Den (Roku Express) 127.0.0.2","reachable":true,"installerUp":true)" + kNoFacts},
      {"installer asks for the password", 404, 401,
       R"({"host":"127.0.0.2","label":"127.0.0.2","reachable":true,"installerUp":true)" + kNoFacts},
      {"developer mode off", 200, 404,
       R"({"host":"127.0.0.2","label":"Den (Roku Express) 127.0.0.2","reachable":true,"installerUp":false)" + kNoFacts},
      {"neither answers usefully", 500, 500,
       R"({"host":"127.0.0.2","label":"127.0.0.2","reachable":false,"installerUp":false)" + kNoFacts},
      {"nothing there", 0, 0,
       R"({"host":"127.0.0.2","label":"127.0.0.2","reachable":false,"installerUp":false)" + kNoFacts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    players.clear();
    clients.made.clear();
    bool deviceAsked = false;
    bool installerAsked = false;
    bool together = false;
    if (c.deviceStatus != 0) {
      addPlayer("127.0.0.2", [&](platform::HttpExchange& ex) -> platform::Task<void> {
        if (ex.path() == "/query/device-info") {
          deviceAsked = true;
          together = co_await waitUntil([&] { return installerAsked; }, 3s);
          const std::string xml = deviceInfoXml("Den", "Roku Express");
          co_await answer(ex, c.deviceStatus, xml);
        } else {
          installerAsked = true;
          co_await answer(ex, c.installerStatus, "");
        }
      });
    }
    // The address is normalised first; the reply names the normalised host.
    const Reply reply = running.api("/api/check", R"({"host":" http://127.0.0.2:8060/query "})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.reply);
    if (c.deviceStatus != 0) {
      EXPECT_TRUE(deviceAsked && together);
    }
    EXPECT_EQ(clients.made.size(), 1u);
    EXPECT_TRUE(clients.allClosed());
  }
}

// The check names the player with its system and tells what it holds
// against the package the page would send; the button says what it does.
TEST_F(DeviceActions, CheckTellsTheVersionFacts) {
  // The replies of a computer without a keyring, which Windows never is (its
  // Credential Manager is always there); the keyring's keys are its own
  // tests' part.
  struct NoKeyring {
    NoKeyring() { ::setenv("ROKU_INSTALLER_KEYRING", "off", 1); }
    ~NoKeyring() { ::unsetenv("ROKU_INSTALLER_KEYRING"); }
  } noKeyring;
  struct Case {
    std::string name;
    std::optional<std::string> dev;                 // the dev entry's version; none: no entry
    std::optional<roku::ManifestFacts> package;     // none: the release, not at hand
    std::string facts;
  };
  const roku::ManifestFacts package{"VelvetCast", roku::ChannelVersion{1, 5, 0}};
  const std::vector<Case> cases = {
      {"older", "1.4.2", package,
       R"("installed":{"name":"VelvetCast","version":"1.4.2"},"package":{"version":"1.5.0"},)"
       R"("versions":"This Roku has VelvetCast 1.4.2. Updating to 1.5.0.",)"
       R"("button":"Update to 1.5.0","confirm":false})"},
      {"same", "1.5.0", package,
       R"("installed":{"name":"VelvetCast","version":"1.5.0"},"package":{"version":"1.5.0"},)"
       R"("versions":"This Roku already has VelvetCast 1.5.0, the newest.",)"
       R"("button":"Install again","confirm":true})"},
      {"none yet", std::nullopt, package,
       R"("installed":null,"package":{"version":"1.5.0"},)"
       R"("versions":"VelvetCast is not on this Roku yet. Installing 1.5.0.",)"
       R"("button":"Install","confirm":false})"},
      {"the release, not at hand", "1.4.2", std::nullopt,
       R"("installed":{"name":"VelvetCast","version":"1.4.2"},"package":null,)"
       R"("versions":"This Roku has VelvetCast 1.4.2.","button":"Install","confirm":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    players.clear();
    running.ui().packageFacts = [&c] { return c.package; };
    addPlayer("127.0.0.2", [&](platform::HttpExchange& ex) -> platform::Task<void> {
      // The bodies are made before the co_await: see platform/task.h.
      if (ex.path() == "/query/device-info") {
        const std::string xml =
            "<device-info><user-device-name>Den</user-device-name>"
            "<model-name>Roku Express</model-name><serial-number>S1</serial-number>"
            "<software-version>14.1.4</software-version></device-info>";
        co_await answer(ex, 200, xml);
      } else if (ex.path() == "/query/apps") {
        const std::string xml =
            "<apps><app id=\"12\" type=\"appl\" version=\"5.1.0\">Netflix</app>" +
            (c.dev ? "<app id=\"dev\" type=\"appl\" version=\"" + *c.dev + "\">VelvetCast</app>"
                   : std::string()) +
            "</apps>";
        co_await answer(ex, 200, xml);
      } else {
        co_await answer(ex, 401, "");
      }
    });
    const Reply reply = running.api("/api/check", R"({"host":"127.0.0.2"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"host":"127.0.0.2","label":"Den (Roku Express) 127.0.0.2, Roku OS )"
                          R"(14.1","reachable":true,"installerUp":true,)" +
                              c.facts);
  }
  running.ui().packageFacts = nullptr;
}

TEST_F(DeviceActions, DeveloperSettingsPressesTheTenKeys) {
  std::vector<std::string> keys;
  addPlayer("127.0.0.2", [&](platform::HttpExchange& ex) -> platform::Task<void> {
    keys.push_back(ex.method() + " " + ex.path());
    co_await answer(ex, 200, "");
  });
  const Reply reply = running.api("/api/devsettings", R"({"host":"127.0.0.2"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  const std::vector<std::string> expected = {
      "POST /keypress/Home",  "POST /keypress/Home", "POST /keypress/Home",
      "POST /keypress/Up",    "POST /keypress/Up",   "POST /keypress/Right",
      "POST /keypress/Left",  "POST /keypress/Right", "POST /keypress/Left",
      "POST /keypress/Right"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(DeviceActions, DeveloperSettingsFailureIsAnsweredNotRaised) {
  const std::string refused =
      R"({"ok":false,"error":"The Roku did not accept that. Do it with the remote instead (the keys are listed on this page)."})";
  // The player refuses remote keys from the third on.
  int pressed = 0;
  addPlayer("127.0.0.2", [&](platform::HttpExchange& ex) -> platform::Task<void> {
    ++pressed;
    co_await answer(ex, pressed >= 3 ? 403 : 200, "");
  });
  Reply reply = running.api("/api/devsettings", R"({"host":"127.0.0.2"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, refused);
  EXPECT_EQ(pressed, 3);

  // Nothing listens at all.
  reply = running.api("/api/devsettings", R"({"host":"127.0.0.9"})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, refused);
  EXPECT_EQ(clients.made.size(), 2u);
  EXPECT_TRUE(clients.allClosed());
}

}  // namespace
}  // namespace ui
