/*
 * Checks parts of waking a player that compute a value from their arguments: reading the header,
 * choosing the wait, building the packet and picking the broadcast addresses. Nothing is sent on a
 * network. The header and broadcast tests walk a table and name the running row with SCOPED_TRACE,
 * so a failure says which row broke. The tests share no state and may run in any order.
 */
#include "roku/finding/wake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace roku {
namespace {

TEST(WakeupHeader, GivesTheMacAndTheTimeoutOfTheAnswer) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> mac;  // none: no facts
    int timeout = 0;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nST: roku:ecp\r\nLocation: http://10.0.0.2:8060/\r\n";
  // A bad MAC gives no facts at all, while a bad Timeout only leaves the timeout at 0: -5 and the
  // sixteen-digit number both keep the MAC, and wakeWait(0) then gives the ten-second default.
  const Case cases[] = {
      {"as players send it", head + "WAKEUP: MAC=D8:31:34:0A:0B:0C;Timeout=10\r\n\r\n",
       "d8:31:34:0a:0b:0c", 10},
      {"lowercase, spaces, other order", head + "wakeup:  Timeout=25 ; MAC=d8-31-34-0a-0b-0c\r\n",
       "d8:31:34:0a:0b:0c", 25},
      {"no timeout", head + "WAKEUP: MAC=d8:31:34:0a:0b:0c\r\n\r\n", "d8:31:34:0a:0b:0c", 0},
      {"a timeout that is no number", head + "WAKEUP: MAC=d8:31:34:0a:0b:0c;Timeout=-5\r\n",
       "d8:31:34:0a:0b:0c", 0},
      {"a timeout too long to be a wait", head +
           "WAKEUP: MAC=d8:31:34:0a:0b:0c;Timeout=1012131213121312\r\n",
       "d8:31:34:0a:0b:0c", 0},
      {"a short MAC", head + "WAKEUP: MAC=d8:31:34:0a:0b;Timeout=10\r\n", std::nullopt},
      {"not hexadecimal", head + "WAKEUP: MAC=d8:31:34:0a:0b:zz\r\n", std::nullopt},
      {"no header", head + "\r\n", std::nullopt},
      {"only in a value", head + "X-Note: WAKEUP: MAC=d8:31:34:0a:0b:0c\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto facts = parseWakeupHeader(c.answer);
    ASSERT_EQ(facts.has_value(), c.mac.has_value());
    // The assertion above made both agree, so c.mac holds a value past this line.
    if (!facts) continue;
    EXPECT_EQ(facts->mac, *c.mac);
    EXPECT_EQ(facts->timeoutSeconds, c.timeout);
  }
}

TEST(Wake, TheWaitIsTheTimeoutHeldToThirtySeconds) {
  EXPECT_EQ(wakeWait(0), std::chrono::seconds(10));
  EXPECT_EQ(wakeWait(3), std::chrono::seconds(3));
  EXPECT_EQ(wakeWait(9999), std::chrono::seconds(30));
}

TEST(Wake, TheMagicPacketIsSixBytesOfFfThenTheMacSixteenTimes) {
  const std::string packet = magicPacket(*parseMac("01:23:45:67:89:ab"));
  ASSERT_EQ(packet.size(), 102u);
  EXPECT_EQ(packet.substr(0, 6), std::string(6, '\xFF'));
  // 102 is 6 + 16 * 6, so the offsets 6, 12, ..., 96 give sixteen copies. The literal is compared
  // as a C string, which works because this MAC has no zero byte.
  for (std::size_t at = 6; at < packet.size(); at += 6) {
    EXPECT_EQ(packet.substr(at, 6), "\x01\x23\x45\x67\x89\xAB");
  }
}

// The broadcast address of each interface worth a search whose network
// holds the remembered address.
TEST(Wake, BroadcastsOfTheNetworksThatHoldTheAddress) {
  const auto up = [](const char* name, const char* address, int prefix) {
    return platform::NetworkInterface{.name = name, .address = address, .prefixLength = prefix,
                                      .up = true, .multicast = true};
  };
  auto loopback = up("lo", "127.0.0.1", 8);
  loopback.loopback = true;
  auto down = up("eth2", "192.168.1.7", 24);
  down.up = false;
  const std::vector<platform::NetworkInterface> interfaces = {
      loopback, up("eth0", "192.168.1.20", 24), up("wlan0", "192.168.1.30", 24), down,
      up("eth1", "10.20.0.5", 16), up("tun0", "192.168.1.99", 32)};
  struct Case {
    const char* host;
    std::vector<std::string> broadcasts;
  };
  const Case cases[] = {
      {"192.168.1.40", {"192.168.1.255"}},
      {"10.20.200.1", {"10.20.255.255"}},
      {"172.16.0.1", {}},
      {"127.0.0.2", {}},
      {"living-room.local", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(wakeBroadcasts(interfaces, c.host), c.broadcasts);
  }
}

}  // namespace
}  // namespace roku
