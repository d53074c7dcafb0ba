// Finding players beyond one multicast search, end to end: a search on every
// interface, the players remembered from earlier installs, and the sweep of
// the local /24. The further interfaces are veth pairs into namespaces the
// test makes (support/peer_networks.h); the players are the built roku_sim,
// and the other hosts are plain sockets made inside those namespaces.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_server.h"
#include "platform/interfaces.h"
#include "roku/finding/device_probe.h"
#include "roku/finding/discovery.h"
#include "roku/finding/find_hosts.h"
#include "roku/finding/sweep.h"
#include "support/peer_networks.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::BackgroundProgram;
using testing_support::PeerNetworks;
using testing_support::shell;
using Clock = std::chrono::steady_clock;
using Hosts = std::vector<std::string>;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Finding : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();
    peers.emplace();
  }

  // A simulated player inside `peer`, with further roku_sim flags.
  void simIn(const std::string& peer, const std::string& address,
             std::vector<std::string> flags) {
    flags.insert(flags.begin(), {"--address", address});
    running.push_back(std::make_unique<BackgroundProgram>(
        peers->runner(), peers->runnerArgs(peer, ROKU_SIM_BIN, flags), "roku_sim ready:"));
  }

  std::optional<PeerNetworks> peers;
  std::vector<std::unique_ptr<BackgroundProgram>> running;
};

// The default route points at the first interface, so the wildcard socket's
// search goes out there only; the player behind the second is found all the
// same, and so is the one behind the first.
TEST_F(Finding, SearchGoesOutOnEveryInterface) {
  ASSERT_TRUE(peers->add({.name = "first", .here = "10.1.0.1/24", .there = {"10.1.0.2/24"}}));
  ASSERT_TRUE(peers->add({.name = "second", .here = "10.2.0.1/24", .there = {"10.2.0.2/24"}}));
  ASSERT_TRUE(peers->onlyOurInterfaces());
  shell("ip route del 224.0.0.0/4");  // loopback no longer takes the search
  ASSERT_TRUE(shell("ip route add default via 10.1.0.2"));
  simIn("first", "10.1.0.2", {"--serial", "FIRST"});
  simIn("second", "10.2.0.2", {"--serial", "SECOND"});

  EXPECT_EQ(platform::run(roku::discoverHosts(1s)), (Hosts{"10.1.0.2", "10.2.0.2"}));
}

// A /24 where nobody answers the search: two players, a web server on 8060
// that is not a player, a host that accepts connections and never answers,
// and 249 addresses with nobody behind them.
class Sweep : public Finding {
 protected:
  void SetUp() override {
    Finding::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(peers->add({.name = "lan",
                            .here = "10.3.0.1/24",
                            .there = {"10.3.0.2/24", "10.3.0.3/24", "10.3.0.4/24", "10.3.0.5/24"}}));
    ASSERT_TRUE(peers->onlyOurInterfaces());
    simIn("lan", "10.3.0.2", {"--no-ssdp", "--serial", "TWO"});
    simIn("lan", "10.3.0.3", {"--no-ssdp", "--serial", "THREE", "--name", "Den"});
    ASSERT_TRUE(peers->inside("lan", [this] {
      notARoku = std::make_unique<platform::HttpServer>(
          "10.3.0.4", 8060, [](platform::HttpExchange& ex) -> platform::Task<void> {
            co_await ex.readAll();
            ex.setStatus(200);
            // Awaited by name: see platform/task.h.
            auto page = ex.send("<html><body>It works!</body></html>\n");
            co_await std::move(page);
          });
      silent = listeningSocket("10.3.0.5", 8060);
    }));
    notARoku->start();
    ASSERT_GE(silent, 0);
  }
  void TearDown() override {
    if (notARoku) platform::run(notARoku->close());
    if (silent >= 0) ::close(silent);
  }

  // Accepts connections (the kernel completes them) and never reads.
  static int listeningSocket(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::unique_ptr<platform::HttpServer> notARoku;
  int silent = -1;
};

TEST_F(Sweep, FindsThePlayersOfTheNetworkAndNothingElseWithinTheLimits) {
  const Hosts targets = roku::sweepTargets(platform::ipv4Interfaces());
  ASSERT_EQ(targets.size(), 253u);  // .1 is this computer

  const auto start = Clock::now();
  const Hosts found = platform::run(roku::sweepHosts(targets));
  const double seconds = secondsSince(start);

  EXPECT_EQ(found, (Hosts{"10.3.0.2", "10.3.0.3"}));
  // 253 addresses, 64 at a time, 1 s each at most: four rounds.
  EXPECT_LT(seconds, 5.5);

  struct Case {
    const char* host;
    std::optional<std::string> serial;
    double atLeast;
    double atMost;
  };
  const Case cases[] = {
      {.host = "10.3.0.2", .serial = "TWO", .atLeast = 0, .atMost = 0.9},
      {.host = "10.3.0.4", .serial = std::nullopt, .atLeast = 0, .atMost = 0.9},
      {.host = "10.3.0.5", .serial = std::nullopt, .atLeast = 0.9, .atMost = 1.4},
      {.host = "10.3.0.77", .serial = std::nullopt, .atLeast = 0.9, .atMost = 1.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const auto asked = Clock::now();
    const auto identity = platform::run(roku::probeDevice(c.host, 1s));
    const double took = secondsSince(asked);
    EXPECT_EQ(identity ? std::optional(identity->serialNumber) : std::nullopt, c.serial);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
  }
}

// Terminal mode says that it sweeps, and then lists what the sweep found as
// it lists what a search finds.
TEST_F(Sweep, TerminalModeSaysSoAndListsThePlayersFound) {
  const testing_support::ProgramRun run = testing_support::runProgram(
      {.program = ROKU_INSTALLER_BIN,
       .args = {"--cli", "--password", "1234", "--zip", "/nonexistent/velvetcast-roku.zip"},
       .input = "2\n",
       .env = {}});
  EXPECT_NE(run.out.find("Looking for Rokus on your network...\n"
                         "No Roku answered the search. Trying every address on this network "
                         "(a few seconds)...\n"
                         "  1. Living Room (Roku Ultra) 10.3.0.2\n"
                         "  2. Den (Roku Ultra) 10.3.0.3\n"
                         "Which one? (number, several like 1,3, or all) "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 1);
}

// The players remembered from earlier installs, when the search is silent: a
// player counts only where its own serial number answers.
TEST_F(Finding, RememberedPlayersCountOnlyWithTheirOwnSerialNumber) {
  testing_support::Players players({{"127.0.0.2", {"--no-ssdp", "--serial", "AAA"}},
                                    {"127.0.0.3", {"--no-ssdp", "--serial", "BBB"}}});
  ASSERT_TRUE(players.ready());
  const std::string a = R"({"host":"127.0.0.2","serialNumber":"AAA","label":"Living Room"})";
  const std::string aMoved = R"({"host":"127.0.0.3","serialNumber":"AAA","label":"Old"})";
  const std::string gone = R"({"host":"127.0.0.9","serialNumber":"CCC","label":"Gone"})";
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    Hosts found;
  };
  const Case cases[] = {
      {.name = "remembered", .file = R"({"players":[)" + a + "]}", .found = {"127.0.0.2"}},
      {.name = "another serial at the address", .file = R"({"players":[)" + aMoved + "]}",
       .found = {}},
      {.name = "gone and present", .file = R"({"players":[)" + gone + "," + a + "]}",
       .found = {"127.0.0.2"}},
      {.name = "malformed", .file = R"({"players":[)" + a, .found = {}},
      {.name = "no file", .file = std::nullopt, .found = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    if (c.file) {
      std::filesystem::create_directories(state.path() + "/roku_installer");
      // Whatever the umask: only a file no one else may write is read.
      std::filesystem::permissions(state.write("roku_installer/players.json", *c.file),
                                   std::filesystem::perms::owner_read |
                                       std::filesystem::perms::owner_write);
    }
    bool swept = false;
    roku::FindSettings quick;
    quick.wait = 200ms;
    const auto start = Clock::now();
    const Hosts found = platform::run(roku::findHosts([&swept] { swept = true; }, quick));
    EXPECT_EQ(found, c.found);
    // Loopback alone: there is no network to sweep.
    EXPECT_FALSE(swept);
    // The search, then the remembered players all at once within 1 s.
    EXPECT_LT(secondsSince(start), 1.6);
  }
}

}  // namespace
