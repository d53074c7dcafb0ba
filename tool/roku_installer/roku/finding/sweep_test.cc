// Which interfaces get a search of their own, and which addresses the sweep
// asks (pure); what the sweep makes of the answers, against simulated players
// on loopback addresses (the sweep of a real /24 runs in tests/discovery).
#include "roku/finding/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/event_loop.h"
#include "roku/finding/discovery.h"
#include "support/loopback_players.h"

namespace roku {
namespace {

using platform::NetworkInterface;

// An interface that can be searched; the tests change single fields to make it unusable.
NetworkInterface lan(std::string address, int prefix = 24) {
  return {.name = "eth0", .address = std::move(address), .prefixLength = prefix, .up = true,
          .multicast = true};
}

TEST(InterfaceChoice, SearchesOnEveryUsableInterfaceOnce) {
  NetworkInterface down = lan("192.168.5.2");
  down.up = false;
  NetworkInterface noMulticast = lan("192.168.6.2");
  noMulticast.multicast = false;
  NetworkInterface loop = lan("127.0.0.1", 8);
  loop.loopback = true;
  NetworkInterface tunnel = lan("10.8.0.6", 32);
  tunnel.pointToPoint = true;

  EXPECT_EQ(searchAddresses({loop, lan("192.168.1.20"), down, noMulticast, tunnel,
                             lan("172.17.0.1", 16), lan("192.168.1.20")}),
            (std::vector<std::string>{"192.168.1.20", "172.17.0.1"}));
}

TEST(SweepTargets, TheOwnSlash24OfEachPrivateNetwork) {
  struct Case {
    const char* name;
    std::vector<NetworkInterface> interfaces;
    std::size_t count;
    // Left empty by the cases that expect no targets, for which the loop does not read them.
    std::string first = {};
    std::string last = {};
  };
  // A private address with a /24 prefix, so that the point-to-point flag is the one thing that can
  // rule it out.
  NetworkInterface tunnel = lan("10.8.0.6", 24);
  tunnel.pointToPoint = true;
  const Case cases[] = {
      {.name = "home /24", .interfaces = {lan("192.168.1.20")}, .count = 253,
       .first = "192.168.1.1", .last = "192.168.1.254"},
      {.name = "/16: only the /24 holding the address",
       .interfaces = {lan("172.16.40.9", 16)}, .count = 253, .first = "172.16.40.1",
       .last = "172.16.40.254"},
      {.name = "10/8", .interfaces = {lan("10.20.30.254", 8)}, .count = 253, .first = "10.20.30.1",
       .last = "10.20.30.253"},
      {.name = "172.31 is private", .interfaces = {lan("172.31.0.1")}, .count = 253,
       .first = "172.31.0.2", .last = "172.31.0.254"},
      {.name = "172.32 is not", .interfaces = {lan("172.32.0.1")}, .count = 0},
      {.name = "172.15 is not", .interfaces = {lan("172.15.0.1")}, .count = 0},
      {.name = "public", .interfaces = {lan("203.0.113.5")}, .count = 0},
      {.name = "prefix longer than /24", .interfaces = {lan("192.168.1.20", 25)}, .count = 0},
      {.name = "point-to-point", .interfaces = {tunnel}, .count = 0},
      {.name = "two interfaces in one /24: once, without either own address",
       .interfaces = {lan("192.168.1.20"), lan("192.168.1.30")}, .count = 252,
       .first = "192.168.1.1", .last = "192.168.1.254"},
      {.name = "two networks", .interfaces = {lan("192.168.1.20"), lan("10.0.0.2")},
       .count = 506, .first = "192.168.1.1", .last = "10.0.0.254"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto targets = sweepTargets(c.interfaces);
    // Ends the test on a wrong count, so that front() and back() below are not called on a list
    // that is unexpectedly empty.
    ASSERT_EQ(targets.size(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(targets.front(), c.first);
    EXPECT_EQ(targets.back(), c.last);
    // Checked for every interface of the case: with two in one /24, each address must be missing
    // from the other's range as well.
    for (const auto& i : c.interfaces) {
      EXPECT_EQ(std::find(targets.begin(), targets.end(), i.address), targets.end());
    }
  }
}

using Hosts = std::vector<std::string>;

TEST(OnePerPlayer, AddressesThatReportOneSerialNumberCountOnceAtTheFirst) {
  struct Case {
    const char* name;
    std::vector<SweepAnswer> answers;
    Hosts hosts;
  };
  const Case cases[] = {
      {.name = "one address each",
       .answers = {{"10.0.0.9", "A"}, {"10.0.0.10", "B"}},
       .hosts = {"10.0.0.10", "10.0.0.9"}},
      {.name = "one computer, many addresses: the first asked, not the first in text order",
       .answers = {{"10.0.0.9", "A"}, {"10.0.0.10", "A"}, {"10.0.0.11", "B"}, {"10.0.0.12", "A"}},
       .hosts = {"10.0.0.11", "10.0.0.9"}},
      {.name = "no serial number: each a player of its own",
       .answers = {{"10.0.0.2", ""}, {"10.0.0.3", ""}, {"10.0.0.4", "A"}},
       .hosts = {"10.0.0.2", "10.0.0.3", "10.0.0.4"}},
      {.name = "serial numbers differ by case: two players",
       .answers = {{"10.0.0.2", "abc"}, {"10.0.0.3", "ABC"}},
       .hosts = {"10.0.0.2", "10.0.0.3"}},
      {.name = "none", .answers = {}, .hosts = {}},
  };
  for (const Case& c : cases) EXPECT_EQ(onePerPlayer(c.answers), c.hosts) << c.name;
}

sim::PlayerConfig withSerial(std::string serialNumber) {
  sim::PlayerConfig config;
  config.serialNumber = std::move(serialNumber);
  return config;
}

// Gives the whole device-information document, so that a test can use one without a serial number
// or with bytes that are not text.
sim::PlayerConfig withDocument(std::string document) {
  sim::PlayerConfig config;
  config.deviceInfoDocument = std::move(document);
  return config;
}

// One player whose answer is odd (a name with a long run of spaces inside,
// bytes that are not text) costs the sweep that player at most.
TEST(SweepAnswers, AnOddAnswerLosesOnlyItsOwnHost) {
  testing_players::LoopbackPlayers players;
  players.add("127.0.0.2", withSerial("TWO"));
  players.add("127.0.0.3", withDocument(testing_players::deviceInfoWithSpacedName("THREE")));
  players.add("127.0.0.4", withDocument("<device-info>\xff\xfe</device-info>"));

  // The players share one port and differ by loopback address, as sweepHosts() takes a single
  // ecpPort for all its targets.
  const Hosts found = platform::run(
      sweepHosts({"127.0.0.2", "127.0.0.3", "127.0.0.4"}, {.ecpPort = players.ecpPort()}));

  EXPECT_EQ(found, (Hosts{"127.0.0.2", "127.0.0.3"}));
}

// A computer with many addresses is one player however many of them answer:
// addresses that report the same serial number count once, at the first of
// them that was asked. Answers without a serial number are each a player.
TEST(SweepAnswers, AddressesWithOneSerialNumberAreOnePlayer) {
  testing_players::LoopbackPlayers players;
  // .9 is asked first although .10 and .11 come before it as text, so a sweep that sorted before
  // choosing would keep .10 instead.
  for (const char* address : {"127.0.0.9", "127.0.0.10", "127.0.0.11"}) {
    players.add(address, withSerial("MANY"));
  }
  players.add("127.0.0.12", withSerial("OTHER"));
  // Two documents without a serial number: if the empty value counted as a shared one, .14 would
  // be lost.
  players.add("127.0.0.13", withDocument("<device-info></device-info>"));
  players.add("127.0.0.14", withDocument("<device-info></device-info>"));

  const Hosts found = platform::run(sweepHosts(
      {"127.0.0.9", "127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"},
      {.ecpPort = players.ecpPort()}));

  EXPECT_EQ(found, (Hosts{"127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.9"}));
}

}  // namespace
}  // namespace roku
