// Players that try to lead the device client somewhere else or keep it
// waiting, against the simulated player in this process: a player that
// redirects its replies to another host (which must hear nothing), and a
// console port that drops connection attempts (the install must not wait on
// it for longer than the console's connection limit).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "faults/in_process_player.h"
#include "platform/event_loop.h"
#include "roku/package/testing_package.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"
#include "roku_sim/simulated_player.h"

namespace {

using namespace std::chrono_literals;
using fault_tests::Clock;
using fault_tests::kPackage;
using fault_tests::portsOf;
using fault_tests::secondsSince;

enum class Call { deviceInfo, installerCheck, install };

struct Redirect {
  const char* what;
  sim::Route route;
  std::string path;  // on the other player
  Call call;
  // What the call gives, in words: "none", "no" or the install's failure.
  std::string outcome;
};

void PrintTo(const Redirect& r, std::ostream* os) { *os << r.what; }

class Redirects : public testing::TestWithParam<Redirect> {};

// The other player would have answered each request well (its device
// information, its installer's 401, a fresh Digest challenge): only a client
// that followed the redirection would have got past the 3xx.
TEST_P(Redirects, AreTheReplyAndTheOtherHostHearsNothing) {
  const Redirect& r = GetParam();
  sim::SimulatedPlayer other;
  other.start();
  sim::SimulatedPlayer player;
  player.start();
  const std::string base =
      r.route == sim::Route::deviceInfo ? other.ecpUrl() : other.installerUrl();
  player.config().faults[r.route] = {.status = 302, .location = base + r.path};
  roku::RokuClient client(player.address(), portsOf(player));

  std::string outcome;
  switch (r.call) {
    case Call::deviceInfo:
      outcome = platform::run(client.deviceInfo()) ? "a device" : "none";
      break;
    case Call::installerCheck:
      outcome = platform::run(client.installerUp()) ? "yes" : "no";
      break;
    case Call::install:
      try {
        outcome = platform::run(client.installWithLog(roku::privatePackageFile("test", kPackage), "1234")).message();
      } catch (const roku::RokuException& e) {
        outcome = e.message();
      }
      break;
  }
  client.close();

  EXPECT_EQ(outcome, r.outcome);
  ASSERT_FALSE(player.records().empty());
  EXPECT_EQ(player.records().front().status, 302);
  EXPECT_TRUE(other.records().empty()) << other.records().front().path;
  EXPECT_FALSE(player.installedPackageMd5().has_value());
  player.stop();
  other.stop();
}

INSTANTIATE_TEST_SUITE_P(
    ToAnotherPlayer, Redirects,
    testing::Values(
        Redirect{"DeviceInformation", sim::Route::deviceInfo, "/query/device-info",
                 Call::deviceInfo, "none"},
        Redirect{"InstallerCheck", sim::Route::installerRoot, "/", Call::installerCheck, "no"},
        Redirect{"Probe", sim::Route::probe, "/plugin_install", Call::install,
                 "The Roku did not ask for a password. Is developer mode on, and is this the "
                 "Roku's address?"}),
    [](const testing::TestParamInfo<Redirect>& info) { return std::string(info.param.what); });

// A listening port whose queue of waiting connections is full: the kernel
// drops every further connection attempt without an answer, as a firewall
// that drops packets does.
class DroppingPort {
 public:
  DroppingPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
          ::listen(listener_, 0) == 0 &&
          ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
    port_ = ntohs(addr.sin_port);
    // The one connection that a backlog of 0 admits fills the queue.
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ok_ = ok_ && ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), size) == 0;
  }
  ~DroppingPort() {
    ::close(filler_);
    ::close(listener_);
  }

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// The console connection is given up after its 2-second limit; the refused
// install then ends with the installer's own sentence and no console lines,
// instead of waiting for the system's connect time-out (minutes) first.
TEST(ConsoleThatDropsConnectionAttempts, IsGivenUpAfterTwoSeconds) {
  DroppingPort console;
  ASSERT_TRUE(console.ok());
  sim::SimulatedPlayer player;
  player.start();
  player.config().outcome = sim::Outcome::refused;
  roku::RokuClientSettings settings = portsOf(player);
  settings.consolePort = console.port();
  ASSERT_EQ(settings.consoleConnectTimeout, 2s);
  roku::RokuClient client(player.address(), settings);

  const auto start = Clock::now();
  const roku::InstallResult result = platform::run(client.installWithLog(roku::privatePackageFile("test", kPackage), "1234"));
  const double seconds = secondsSince(start);
  client.close();

  EXPECT_EQ(result.outcome(), roku::InstallOutcome::failed);
  EXPECT_EQ(result.message(), "Install Failure: Compilation Failed.");
  EXPECT_EQ(result.details(), "");
  // The connection limit, then the install at once: no console wait
  // without a console.
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 3.5);
  player.stop();
}

}  // namespace
