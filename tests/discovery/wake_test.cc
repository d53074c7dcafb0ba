// Waking a remembered player from deep sleep, end to end: the player is the
// built roku_sim with --asleep inside a namespace behind a veth pair (nothing
// of it answers until its magic packet comes); what the installer sends is
// read by a plain socket of the test's own in that namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "roku/finding/find_hosts.h"
#include "support/peer_networks.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::BackgroundProgram;
using testing_support::PeerNetworks;
using Clock = std::chrono::steady_clock;

const std::string kMac = "02:11:22:33:44:55";

// The magic packet for kMac, as Wake-on-LAN defines it.
std::string expectedPacket() {
  const unsigned char mac[] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet.append(reinterpret_cast<const char*>(mac), sizeof mac);
  return packet;
}

class Wake : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();
    peers.emplace();
    ASSERT_TRUE(peers->add({.name = "lan", .here = "10.9.0.1/24", .there = {"10.9.0.2/24"}}));
    ASSERT_TRUE(peers->onlyOurInterfaces());
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  }

  // The player at 10.9.0.2 remembered with kMac (and a wait, when given).
  void remember(int wakeSeconds = 0) {
    std::filesystem::create_directories(state.path() + "/roku_installer");
    std::string entry = R"({"host":"10.9.0.2","serialNumber":"SLEEPY",)"
                        R"("label":"Living Room (Roku Ultra) 10.9.0.2","name":"Living Room",)"
                        R"("mac":")" + kMac + "\"";
    if (wakeSeconds > 0) entry += R"(,"wakeSeconds":)" + std::to_string(wakeSeconds);
    std::filesystem::permissions(
        state.write("roku_installer/players.json", R"({"players":[)" + entry + "}]}"),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  testing_support::TempDir state;
  std::optional<PeerNetworks> peers;
};

TEST_F(Wake, ASleepingRememberedPlayerIsWokenAndInstalledTo) {
  remember();
  BackgroundProgram sim(peers->runner(),
                        peers->runnerArgs("lan", ROKU_SIM_BIN,
                                          {"--address", "10.9.0.2", "--serial", "SLEEPY", "--mac",
                                           kMac, "--asleep"}),
                        "roku_sim ready: asleep");
  ASSERT_TRUE(sim.ready());

  const testing_support::ProgramRun run = testing_support::runProgram(
      {.program = ROKU_INSTALLER_BIN,
       .args = {"--cli", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP},
       .input = "1234\n",
       .env = {{"XDG_STATE_HOME", state.path()}}});
  EXPECT_NE(run.out.find("Looking for Rokus on your network...\n"
                         "Waking Living Room...\n"
                         "Found Living Room (Roku Ultra) 10.9.0.2, Roku OS 12.5\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Installed.\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(sim.output().find("roku_sim ready: ecp 10.9.0.2:8060"), std::string::npos);
}

// The packet goes to the broadcast address of the network that holds the
// remembered address, port 9; a player that stays asleep costs its wait
// (here the 2 s its WAKEUP header named), then the sweep runs.
TEST_F(Wake, ThePacketsBytesAndDestinationThenTheWaitThenTheSweep) {
  remember(2);
  // Bound to the network's broadcast address: only a datagram sent there
  // arrives.
  int capture = -1;
  ASSERT_TRUE(peers->inside("lan", [&capture] {
    capture = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.9.0.255", &at.sin_addr);
    if (::bind(capture, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(capture);
      capture = -1;
    }
  }));
  ASSERT_GE(capture, 0);

  std::optional<Clock::time_point> woke, swept;
  std::vector<std::string> named;
  roku::FindSettings settings;
  settings.wait = 200ms;
  settings.waking = [&](const std::string& name) {
    named.push_back(name);
    woke = Clock::now();
  };
  const auto found =
      platform::run(roku::findHosts([&swept] { swept = Clock::now(); }, std::move(settings)));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(named, std::vector<std::string>{"Living Room"});
  ASSERT_TRUE(woke && swept);
  const double waited = std::chrono::duration<double>(*swept - *woke).count();
  EXPECT_GE(waited, 1.9);
  EXPECT_LE(waited, 3.0);

  pollfd ready{capture, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 0), 1);
  char buffer[512];
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  const ssize_t got = ::recvfrom(capture, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), expectedPacket());
  char fromText[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
  EXPECT_EQ(std::string(fromText), "10.9.0.1");
  // One packet, not one per question.
  EXPECT_EQ(::poll(&ready, 1, 0), 0);
  ::close(capture);
}

}  // namespace
