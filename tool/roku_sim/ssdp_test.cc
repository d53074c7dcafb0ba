// The SSDP answer: the search filter and the answer's bytes, then players
// answering over multicast inside a private network namespace (the tests that
// send multicast skip when no namespace can be made).
#include <gtest/gtest.h>

#include <regex>

#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "roku_sim/simulated_player.h"
#include "roku_sim/ssdp_responder.h"
#include "roku_sim/test_process.h"
#include "support/private_network.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// The search the installer program sends (94 bytes).
const std::string kSearch =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
    "ST: roku:ecp\r\nMX: 2\r\n\r\n";

TEST(IsRokuSearch, AnswersOnlySearchesForRokuOrEverything) {
  // By line, with the line ends: 21 + 28 + 22 + 14 + 7 + 2 = 94.
  ASSERT_EQ(kSearch.size(), 94u);
  struct Case {
    std::string datagram;
    bool answered;
  };
  // The third case has bare line feeds, lower-case header names and no space after "st:", and must
  // still match. "roku:ecp:extra" must fail because the ST value has to end where its line ends.
  // In the MAN case, "." does not cross a line end in std::regex, so just that one header is
  // removed.
  const std::vector<Case> cases = {
      {kSearch, true},
      {std::regex_replace(kSearch, std::regex("roku:ecp"), "ssdp:all"), true},
      {"M-SEARCH * HTTP/1.1\nhost: 239.255.255.250:1900\nman: \"ssdp:discover\"\nst:roku:ecp\n\n",
       true},
      {std::regex_replace(kSearch, std::regex("roku:ecp"), "urn:dial-multiscreen-org:service:dial:1"),
       false},
      {std::regex_replace(kSearch, std::regex("roku:ecp"), "roku:ecp:extra"), false},
      {std::regex_replace(kSearch, std::regex("MAN: .*\r\n"), ""), false},
      {std::regex_replace(kSearch, std::regex("M-SEARCH"), "NOTIFY"), false},
      {"HTTP/1.1 200 OK\r\nST: roku:ecp\r\nLocation: http://10.0.0.2:8060/\r\n\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRokuSearch(c.datagram), c.answered) << c.datagram;
}

TEST(SsdpAnswer, IsTheRokuAnswer) {
  // Compares whole datagrams, so header order, spelling, line ends and the closing blank line are
  // all fixed here. Without a MAC the WAKEUP line must be left out, not sent empty.
  EXPECT_EQ(ssdpAnswer("http://192.168.1.40:8060/", "X00400VELVET"),
            "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n"
            "Location: http://192.168.1.40:8060/\r\nUSN: uuid:roku:ecp:X00400VELVET\r\n\r\n");
  EXPECT_EQ(ssdpAnswer("http://192.168.1.40:8060/", "X00400VELVET", "d8:31:34:0a:0b:0c"),
            "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n"
            "Location: http://192.168.1.40:8060/\r\nUSN: uuid:roku:ecp:X00400VELVET\r\n"
            "WAKEUP: MAC=d8:31:34:0a:0b:0c;Timeout=10\r\n\r\n");
}

// The answer of a player with this serial number and its own MAC.
std::string answerOf(std::string_view location, const std::string& serial) {
  // The other settings keep their defaults, as in playerAt(), so the MAC expected here comes from
  // the same configuration as the player's.
  PlayerConfig config;
  config.serialNumber = serial;
  return ssdpAnswer(location, serial, macAddressOf(config));
}

struct Answer {
  std::string text;
  std::string from;
};

// Sends `search` to the SSDP group from a fresh socket and gathers the
// answers that come back within `wait`.
std::vector<Answer> search(const std::string& search, platform::Duration wait = 400ms) {
  platform::UdpSocket::Options o;
  o.reuseAddress = true;
  // A TTL of 1 keeps the search on the local network, since a router does not forward it.
  o.multicastTtl = 1;
  platform::UdpSocket socket(o);
  std::vector<Answer> answers;
  // Listening starts before the search is sent, so an early answer is not lost. The callback
  // refers to the local vector, which is why the socket is closed before the vector is returned.
  socket.listen([&](std::string_view bytes, const std::string& from, std::uint16_t) {
    answers.push_back({std::string(bytes), from});
  });
  // The values are passed as parameters, not captured, because parameters live in the coroutine's
  // own frame. It sleeps for the whole wait even after answers arrive, so a test can check an
  // exact count, zero included.
  platform::run([](platform::UdpSocket& s, std::string text,
                   platform::Duration w) -> platform::Task<void> {
    co_await s.sendTo(text, "239.255.255.250", 1900);
    co_await platform::sleep(w);
  }(socket, search, wait));
  socket.close();
  std::sort(answers.begin(), answers.end(),
            [](const Answer& a, const Answer& b) { return a.from < b.from; });
  return answers;
}

// Players can use the same port numbers side by side because each test gives them different
// loopback addresses; the SSDP port is shared through address reuse.
SimulatedPlayer::Options playerAt(const std::string& address, const std::string& serial) {
  SimulatedPlayer::Options o;  // the player's own ports: 8060, 80, 8085, 1900
  o.address = address;
  o.config.serialNumber = serial;
  return o;
}

// The steps build on one another: b is silenced and c moved while running, then a is stopped, so
// the expected counts go from 3 to 2 to 1.
TEST(SsdpInPrivateNetwork, SeveralPlayersAnswerASearch) {
  REQUIRE_PRIVATE_NETWORK();
  SimulatedPlayer a(playerAt("127.0.0.2", "SERIAL2"));
  SimulatedPlayer b(playerAt("127.0.0.3", "SERIAL3"));
  SimulatedPlayer c(playerAt("127.0.0.4", "SERIAL4"));
  a.start();
  b.start();
  c.start();
  EXPECT_EQ(a.ssdpPort(), 1900);
  EXPECT_EQ(a.ecpPort(), 8060);
  EXPECT_EQ(a.installerPort(), 80);
  EXPECT_EQ(a.consolePort(), 8085);

  const auto answers = search(kSearch);
  // An ASSERT, because the lines after it index the vector.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].from, "127.0.0.2");
  EXPECT_EQ(answers[0].text, answerOf("http://127.0.0.2:8060/", "SERIAL2"));
  EXPECT_EQ(answers[1].text, answerOf("http://127.0.0.3:8060/", "SERIAL3"));
  EXPECT_EQ(answers[2].from, "127.0.0.4");

  const Record& r = a.records().back();
  EXPECT_EQ(r.service, "ssdp");
  EXPECT_EQ(r.method, "M-SEARCH");
  EXPECT_EQ(r.path, "*");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.remote, "127.0.0.1");
  // HOST, MAN, ST and MX in the order of kSearch, without the request line, so index 2 is ST.
  ASSERT_EQ(r.headers.size(), 4u);
  EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"ST", "roku:ecp"}));

  // Other searches are recorded but not answered; answers can be turned off
  // or point elsewhere.
  EXPECT_TRUE(search(std::regex_replace(kSearch, std::regex("roku:ecp"), "upnp:rootdevice"), 200ms)
                  .empty());
  EXPECT_EQ(a.records().back().status, 0);
  b.config().answerSsdp = false;
  c.config().ssdpLocation = "http://living-room.example:8060/";
  const auto rest = search(std::regex_replace(kSearch, std::regex("roku:ecp"), "ssdp:all"));
  // With b silent, a and c remain; after sorting, index 1 is c at 127.0.0.4.
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].text, answerOf("http://living-room.example:8060/", "SERIAL4"));

  a.stop();
  EXPECT_EQ(search(kSearch, 200ms).size(), 1u);
}

TEST(SsdpInPrivateNetwork, TheProgramAnswersWithItsDefaults) {
  // Must come before the child is started, as a child process inherits its parent's network
  // namespace.
  REQUIRE_PRIVATE_NETWORK();
  testing::SimProcess sim({"--address", "127.0.0.9"});
  // Waiting for the ready line also keeps the search from being sent before the child has started
  // up.
  EXPECT_EQ(sim.readLine(),
            "roku_sim ready: ecp 127.0.0.9:8060 installer 127.0.0.9:80 (developer mode on) "
            "console 127.0.0.9:8085 ssdp 239.255.255.250:1900 on 127.0.0.1");
  const auto answers = search(kSearch);
  sim.signal(SIGTERM);
  // Zero means the program handled SIGTERM and exited by itself; being killed by it would give 128
  // + 15 = 143.
  EXPECT_EQ(sim.wait(), 0);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].from, "127.0.0.9");
  EXPECT_EQ(answers[0].text, answerOf("http://127.0.0.9:8060/", "X00400VELVET"));
}

}  // namespace
}  // namespace sim
