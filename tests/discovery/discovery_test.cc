// discoverHosts end to end: stand-in players join the SSDP group on loopback
// and answer the search over real sockets, inside the test's own network
// namespace (nothing is sent anywhere else).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "roku/finding/discovery.h"
#include "support/private_network.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Hosts = std::vector<std::string>;

constexpr std::string_view kSearch =
    "M-SEARCH * HTTP/1.1\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "MAN: \"ssdp:discover\"\r\n"
    "ST: roku:ecp\r\n"
    "MX: 2\r\n"
    "\r\n";

// An SSDP answer whose headers are `lines` (each without its line end).
std::string answer(const std::vector<std::string>& lines) {
  std::string out = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n";
  for (const auto& line : lines) out += line + "\r\n";
  return out + "\r\n";
}

std::string rokuAnswer(const std::string& address) {
  return answer({"LOCATION: http://" + address + ":8060/", "USN: uuid:roku:ecp:" + address});
}

// A stand-in player: joins the SSDP group on loopback, records every datagram
// it gets, and answers each Roku search with `reply`, `copies` times, after
// `delay`, from a socket of its own at `from` (a player answers from its own
// address).
class StandInPlayer {
 public:
  struct Behaviour {
    std::string reply;
    std::string from;
    int copies = 1;
    platform::Duration delay{0};
    // When set, each search also gets this many answers from `from`, each
    // naming another host (10.9.X.Y), as from a sender that answers for a
    // whole network.
    int otherHosts = 0;
    // When set, each search also gets this many answers from further
    // addresses of the stand-in (127.0.1.X), each naming the address it
    // comes from, as from a computer with many addresses.
    int ownAddresses = 0;
  };
  struct Arrival {
    std::string bytes;
    std::uint16_t fromPort;
    Clock::time_point at;
  };

  explicit StandInPlayer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    platform::UdpSocket::Options options;
    options.address = "0.0.0.0";
    options.port = 1900;
    options.reuseAddress = true;
    options.reusePort = true;
    options.joinGroup = "239.255.255.250";
    options.multicastInterface = "127.0.0.1";
    socket_ = std::make_shared<platform::UdpSocket>(options);
    senders_.push_back(sender(behaviour_.from));
    for (int i = 0; i < behaviour_.ownAddresses; ++i) {
      senders_.push_back(sender(ownAddress(i)));
    }
    socket_->listen([this](std::string_view bytes, const std::string& from, std::uint16_t port) {
      arrivals_.push_back({std::string(bytes), port, Clock::now()});
      if (bytes.find("ST: roku:ecp\r\n") == std::string_view::npos) return;
      platform::spawn(send(senders_, behaviour_, from, port));
    });
  }
  ~StandInPlayer() {
    socket_->close();
    for (auto& s : senders_) s->close();
  }
  StandInPlayer(const StandInPlayer&) = delete;
  StandInPlayer& operator=(const StandInPlayer&) = delete;

  const std::vector<Arrival>& arrivals() const { return arrivals_; }

 private:
  using Senders = std::vector<std::shared_ptr<platform::UdpSocket>>;

  static std::string ownAddress(int i) { return "127.0.1." + std::to_string(i); }

  static std::shared_ptr<platform::UdpSocket> sender(const std::string& address) {
    platform::UdpSocket::Options options;
    options.address = address;
    return std::make_shared<platform::UdpSocket>(options);
  }

  static platform::Task<void> send(Senders senders, Behaviour b, std::string to,
                                   std::uint16_t port) {
    if (b.delay.count() > 0) co_await platform::sleep(b.delay);
    for (int i = 0; i < b.copies; ++i) co_await senders[0]->sendTo(b.reply, to, port);
    for (int i = 0; i < b.otherHosts; ++i) {
      const std::string host = "10.9." + std::to_string(i / 100) + "." + std::to_string(i % 100);
      const std::string answer = rokuAnswer(host);
      co_await senders[0]->sendTo(answer, to, port);
    }
    for (int i = 0; i < b.ownAddresses; ++i) {
      const std::string answer = rokuAnswer(ownAddress(i));
      co_await senders[static_cast<std::size_t>(i) + 1]->sendTo(answer, to, port);
    }
  }

  Behaviour behaviour_;
  std::shared_ptr<platform::UdpSocket> socket_;
  Senders senders_;
  std::vector<Arrival> arrivals_;
};

struct Timed {
  Hosts hosts;
  double seconds;
};

Timed discover(platform::Duration wait) {
  const auto start = Clock::now();
  Hosts hosts = platform::run(roku::discoverHosts(wait));
  return {std::move(hosts), std::chrono::duration<double>(Clock::now() - start).count()};
}

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }

  StandInPlayer& player(StandInPlayer::Behaviour behaviour) {
    players_.push_back(std::make_unique<StandInPlayer>(std::move(behaviour)));
    return *players_.back();
  }

 private:
  std::vector<std::unique_ptr<StandInPlayer>> players_;
};

TEST_F(DiscoveryTest, ListsEachAnsweringPlayerOnceInTextOrder) {
  // Every player hears both searches; one of them also answers each twice.
  player({rokuAnswer("127.0.0.2"), "127.0.0.2", 2});
  player({answer({"Location:http://127.0.0.10:8060/"}), "127.0.0.10"});
  player({answer({"location:   https://127.0.0.100:8060/"}), "127.0.0.100"});
  // Bytes that are not UTF-8 elsewhere in the answer do not lose the host.
  player({answer({"SERVER: Roku \xff\xfe\xc3 UPnP/1.0", "LOCATION: http://127.0.0.3:8060/"}),
          "127.0.0.3"});
  // Answers that name no host the way Roku's LOCATION does add nothing.
  player({answer({"X-LOCATION: http://127.0.0.60:8060/"}), "127.0.0.60"});
  player({answer({"LOCATION: ftp://127.0.0.61:8060/"}), "127.0.0.61"});
  // An answer after the listening has ended is lost (and harmless).
  player({rokuAnswer("127.0.0.50"), "127.0.0.50", 1, 1400ms});

  const Timed found = discover(1s);

  EXPECT_EQ(found.hosts, (Hosts{"127.0.0.10", "127.0.0.100", "127.0.0.2", "127.0.0.3"}));
  EXPECT_GT(found.seconds, 0.9);
  EXPECT_LT(found.seconds, 1.6);
  platform::run(platform::sleep(800ms));  // the late answers arrive at a closed port
}

TEST_F(DiscoveryTest, SendsTheSearchTwiceHalfTheWaitApartFromOneSocket) {
  const StandInPlayer& listener = player({rokuAnswer("127.0.0.2"), "127.0.0.2"});

  const auto start = Clock::now();
  const Timed found = discover(1s);

  EXPECT_EQ(found.hosts, Hosts{"127.0.0.2"});
  EXPECT_GT(found.seconds, 0.9);
  EXPECT_LT(found.seconds, 1.6);
  const auto& arrivals = listener.arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  for (const auto& a : arrivals) {
    EXPECT_EQ(a.bytes, kSearch);
    EXPECT_EQ(a.bytes.size(), 94u);
    EXPECT_NE(a.fromPort, 1900);
  }
  EXPECT_EQ(arrivals[0].fromPort, arrivals[1].fromPort);
  EXPECT_LT(secondsBetween(start, arrivals[0].at), 0.3);
  const double apart = secondsBetween(arrivals[0].at, arrivals[1].at);
  EXPECT_GT(apart, 0.4);
  EXPECT_LT(apart, 0.8);
}

TEST_F(DiscoveryTest, TwoSearchesAtOnceEachFindEveryPlayer) {
  player({rokuAnswer("127.0.0.4"), "127.0.0.4"});
  player({rokuAnswer("127.0.0.5"), "127.0.0.5"});

  const auto [first, second] =
      platform::run(platform::both(roku::discoverHosts(1s), roku::discoverHosts(1s)));

  EXPECT_EQ(first, (Hosts{"127.0.0.4", "127.0.0.5"}));
  EXPECT_EQ(second, (Hosts{"127.0.0.4", "127.0.0.5"}));
}

// A flood of answers cannot make a scan open hundreds of connections: the
// first 64 distinct hosts count, the rest are ignored.
TEST_F(DiscoveryTest, OneComputerAnsweringFromManyAddressesGivesAtMost64) {
  player({.reply = rokuAnswer("127.0.0.2"), .from = "127.0.0.2", .ownAddresses = 200});

  const Timed found = discover(1s);

  ASSERT_EQ(found.hosts.size(), 64u);
  EXPECT_EQ(found.hosts.front(), "127.0.0.2");  // its first answer is among them
  EXPECT_EQ(found.hosts[1], "127.0.1.0");
  EXPECT_TRUE(std::is_sorted(found.hosts.begin(), found.hosts.end()));
}

// An answer counts only for the address it came from: a player names
// itself, so an answer naming another host (or a host name) adds nothing.
TEST_F(DiscoveryTest, AnAnswerCountsOnlyForTheAddressItCameFrom) {
  player({.reply = rokuAnswer("127.0.0.2"), .from = "127.0.0.2", .otherHosts = 200});
  player({.reply = rokuAnswer("127.0.0.7"), .from = "127.0.0.8"});
  player({.reply = answer({"LOCATION: http://localhost:8060/"}), .from = "127.0.0.1"});
  player({.reply = answer({"LOCATION: http://127.000.000.009:8060/"}), .from = "127.0.0.9"});

  const Timed found = discover(1s);

  EXPECT_EQ(found.hosts, Hosts{"127.0.0.2"});
}

TEST_F(DiscoveryTest, NoPlayerGivesNothingAfterTheWait) {
  const Timed found = discover(1s);

  EXPECT_TRUE(found.hosts.empty());
  EXPECT_GT(found.seconds, 0.9);
  EXPECT_LT(found.seconds, 1.6);
}

TEST_F(DiscoveryTest, WithoutAMulticastRouteEverySendFailsAndTheWaitStillRuns) {
  const StandInPlayer& listener = player({rokuAnswer("127.0.0.2"), "127.0.0.2"});
  ASSERT_EQ(std::system("ip route del 224.0.0.0/4"), 0);

  const Timed found = discover(1s);

  EXPECT_TRUE(found.hosts.empty());
  EXPECT_TRUE(listener.arrivals().empty()) << "the search went out after all";
  EXPECT_GT(found.seconds, 0.9);
  EXPECT_LT(found.seconds, 1.6);
}

TEST_F(DiscoveryTest, ASocketThatCannotBeOpenedGivesNothingAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's type checks open a pipe of their own, and report nonsense when
  // none can be opened.
  GTEST_SKIP() << "the sanitizers need free file descriptors of their own";
#endif
  // Let the loop make its own descriptors first, then use up the rest.
  platform::run(platform::sleep(1ms));
  { platform::UdpSocket warmUp(platform::UdpSocket::Options{}); }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> spent;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    spent.push_back(fd);
  }
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int probeErrno = errno;
  if (probe >= 0) ::close(probe);

  const Timed found = discover(2s);

  for (int fd : spent) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_LT(probe, 0) << "descriptors were not used up";
  EXPECT_EQ(probeErrno, EMFILE);
  EXPECT_TRUE(found.hosts.empty());
  EXPECT_LT(found.seconds, 0.5);
}

}  // namespace
