// The sleeping player's side: its MAC where players give it (device-info,
// the SSDP answer) and the packet that wakes it; the program asleep answers
// nothing until that packet comes.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "roku_sim/pages.h"
#include "roku_sim/simulated_player.h"
#include "roku_sim/test_client.h"
#include "roku_sim/test_process.h"
#include "support/private_network.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// The status of the player's device-info at 127.0.0.9; none when nothing
// answers.
std::optional<int> deviceInfoStatus() {
  platform::HttpClient http;
  // A failed fetch becomes nullopt instead of ending the test, so a caller can compare "no answer"
  // like a status.
  try {
    const auto got = platform::run(
        testing::fetch(http, "GET", "http://127.0.0.9:8060/query/device-info", {}, {}, 2s));
    return got.status;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(SimMac, MadeFromTheSerialUnlessGivenAndShownAsTheNetworkTypeSays) {
  PlayerConfig config;
  // With no MAC set, the address is "02" plus five ":xx" groups from the serial's MD5, 2 + 5 * 3 =
  // 17 characters, the length isMagicPacketFor insists on.
  const std::string made = macAddressOf(config);
  EXPECT_EQ(made.size(), 17u);
  EXPECT_EQ(made.substr(0, 3), "02:");  // locally administered
  config.serialNumber = "ANOTHER";
  EXPECT_NE(macAddressOf(config), made);
  // A configured MAC is returned as it stands; the serial, still "ANOTHER", no longer counts.
  config.macAddress = "d8:31:34:0a:0b:0c";
  EXPECT_EQ(macAddressOf(config), "d8:31:34:0a:0b:0c");

  DeviceFacts facts;
  facts.serialNumber = "X1";
  facts.macAddress = "d8:31:34:0a:0b:0c";
  EXPECT_NE(deviceInfoDocument(facts).find("<ethernet-mac>d8:31:34:0a:0b:0c</ethernet-mac>"),
            std::string::npos);
  EXPECT_NE(deviceInfoDocument(facts).find("<network-type>ethernet</network-type>"),
            std::string::npos);
  facts.networkType = "wifi";
  EXPECT_NE(deviceInfoDocument(facts).find("<wifi-mac>d8:31:34:0a:0b:0c</wifi-mac>"),
            std::string::npos);
}

TEST(SimMagicPacket, OnlyTheFullPacketForItsOwnMac) {
  const std::string mac = "d8:31:34:0a:0b:0c";
  // Six FF bytes, then the MAC's six bytes 16 times: 6 + 16 * 6 = 102 bytes.
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet += "\xD8\x31\x34\x0A\x0B\x0C";
  struct Case {
    const char* name;
    std::string datagram;
    bool wakes;
  };
  // Only the first 102 bytes are compared, so trailing bytes do no harm, while 101 bytes or none
  // give a shorter prefix that cannot be equal. The other MAC's packet has the right length (6 +
  // 96) and fails on content alone.
  const Case cases[] = {
      {"the packet", packet, true},
      {"with a SecureOn password after it", packet + "\x01\x02\x03\x04\x05\x06", true},
      {"cut short", packet.substr(0, 101), false},
      {"another MAC", std::string(6, '\xFF') + std::string(96, '\x01'), false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMagicPacketFor(c.datagram, mac), c.wakes) << c.name;
}

TEST(SimAsleep, AnswersNothingUntilItsPacketThenServes) {
  REQUIRE_PRIVATE_NETWORK();
  testing::SimProcess sim({"--address", "127.0.0.9", "--no-ssdp", "--asleep", "--mac",
                           "d8:31:34:0a:0b:0c"});
  // Waiting for this line first shows that the program is up, so the silence checked next is not
  // just a slow start.
  EXPECT_EQ(sim.readLine(),
            "roku_sim ready: asleep until a magic packet for d8:31:34:0a:0b:0c on UDP port 9");
  EXPECT_EQ(deviceInfoStatus(), std::nullopt);

  std::string packet(6, '\xFF');
  // Differs from the player's MAC only in the last byte, 0D for 0C.
  for (int i = 0; i < 16; ++i) packet += "\xD8\x31\x34\x0A\x0B\x0D";  // another player's
  platform::UdpSocket sender{platform::UdpSocket::Options{}};
  platform::run(sender.sendTo(packet, "127.0.0.9", 9));
  packet = std::string(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet += "\xD8\x31\x34\x0A\x0B\x0C";
  platform::run(sender.sendTo(packet, "127.0.0.9", 9));
  // The 35 characters end with the space after the port, leaving the rest of the line unchecked.
  // Reading it also holds back the fetch until the player reports ready; a missing line compares
  // as empty and fails.
  EXPECT_EQ(sim.readLine().value_or("").substr(0, 35), "roku_sim ready: ecp 127.0.0.9:8060 ");
  EXPECT_EQ(deviceInfoStatus(), 200);
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(), 0);
}

}  // namespace
}  // namespace sim
