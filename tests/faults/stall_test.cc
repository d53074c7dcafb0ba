// Replies that stall past each time limit of the install path, with the
// limits shortened through the client's settings, against the simulated
// player in this process: the device calls fail as time-outs (or, for the
// probes that never fail, give none) once their limit has passed, and the
// browser installer's job ends with the time-out sentence and no install
// reported as done. Each request has one limit from its opening to the end of
// its reply body: a body that never comes, or one dripped 64 KiB at a time
// each within three quarters of the limit (as 64 KiB every 15 s would be
// against the real 20 s), ends it as surely as a stalled head.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "faults/in_process_player.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "roku/finding/device_probe.h"
#include "roku/package/release_download.h"
#include "roku/package/testing_package.h"
#include "roku/player/roku_client.h"
#include "roku_sim/simulated_player.h"
#include "ui/installer_ui.h"
#include "ui/test_support.h"

namespace {

using namespace std::chrono_literals;
using fault_tests::Clock;
using fault_tests::kPackage;
using fault_tests::secondsSince;

constexpr auto kTimeout = 300ms;
constexpr auto kUploadTimeout = 800ms;
constexpr auto kConsoleWait = 300ms;
// Far longer than any limit above: a stall that the program sat out would
// show in the time taken.
constexpr auto kStall = 4s;

roku::RokuClientSettings shortLimits(const sim::SimulatedPlayer& player) {
  roku::RokuClientSettings s = fault_tests::portsOf(player);
  s.consoleWait = kConsoleWait;
  s.timeout = kTimeout;
  s.uploadTimeout = kUploadTimeout;
  return s;
}

sim::Fault headStall() { return {.delay = kStall}; }
sim::Fault bodyStall() { return {.stallMidBody = kStall}; }
// The head, then no byte of the announced body.
sim::Fault bodyNeverComes() { return {.body = "", .announcedLength = 1000}; }
// The head, then 64 KiB of chunked body every three quarters of `limit`.
sim::Fault drip(std::chrono::milliseconds limit) {
  return {.endlessChunked = true, .pieceBytes = 64 * 1024, .pieceEvery = limit * 3 / 4};
}

enum class Call { install, deviceInfo, keypress, launch };
enum class Ends { timeOut, noDevice };

struct Stall {
  const char* what;
  sim::Route route;
  sim::Fault fault;
  Call call;
  Ends ends;
  // The limit that must have run out: the call ends after it, and well
  // before the stall would have.
  std::chrono::milliseconds limit;
};

void PrintTo(const Stall& s, std::ostream* os) { *os << s.what; }

class DeviceCallStalls : public testing::TestWithParam<Stall> {};

TEST_P(DeviceCallStalls, EndAfterTheirLimit) {
  const Stall& s = GetParam();
  sim::SimulatedPlayer player;
  player.start();
  player.config().faults[s.route] = s.fault;
  roku::RokuClient client(player.address(), shortLimits(player));

  const auto start = Clock::now();
  bool timedOut = false;
  std::optional<roku::RokuDevice> device;
  try {
    switch (s.call) {
      case Call::install: {
        const roku::InstallResult result = platform::run(client.installWithLog(roku::privatePackageFile("test", kPackage), "1234"));
        ADD_FAILURE() << "the install ended with: " << result.message();
        break;
      }
      case Call::deviceInfo:
        device = platform::run(client.deviceInfo());
        break;
      case Call::keypress:
        platform::run(client.keypress("Home"));
        break;
      case Call::launch:
        platform::run(client.launchDev());
        break;
    }
  } catch (const platform::TimeoutError&) {
    timedOut = true;
  }
  const double seconds = secondsSince(start);
  client.close();

  EXPECT_EQ(timedOut, s.ends == Ends::timeOut);
  if (s.ends == Ends::noDevice) {
    EXPECT_FALSE(device.has_value());
  }
  const double limit = std::chrono::duration<double>(s.limit).count();
  EXPECT_GE(seconds, limit * 0.9);
  EXPECT_LT(seconds, limit + 2.0);
  // A stalled probe stops the install before any upload.
  if (s.route == sim::Route::probe) {
    EXPECT_FALSE(player.installedPackageMd5().has_value());
    for (const auto& r : player.records()) EXPECT_FALSE(r.upload.has_value());
  }
  EXPECT_EQ(player.stateJson().at("launches").as_int64(), s.call == Call::launch ? 1 : 0);
  player.stop();
}

INSTANTIATE_TEST_SUITE_P(
    ShortLimits, DeviceCallStalls,
    testing::Values(
        Stall{"ProbeReplyHead", sim::Route::probe, headStall(), Call::install, Ends::timeOut,
              kTimeout},
        Stall{"UploadReplyHead", sim::Route::upload, headStall(), Call::install, Ends::timeOut,
              kUploadTimeout},
        Stall{"DeviceInfoReplyHead", sim::Route::deviceInfo, headStall(), Call::deviceInfo,
              Ends::noDevice, kTimeout},
        Stall{"DeviceInfoReplyBody", sim::Route::deviceInfo, bodyStall(), Call::deviceInfo,
              Ends::noDevice, kTimeout},
        Stall{"KeypressReplyHead", sim::Route::keypress, headStall(), Call::keypress,
              Ends::timeOut, kTimeout},
        Stall{"KeypressReplyBody", sim::Route::keypress, bodyStall(), Call::keypress,
              Ends::timeOut, kTimeout},
        Stall{"LaunchReplyHead", sim::Route::launch, headStall(), Call::launch, Ends::timeOut,
              kTimeout},
        Stall{"LaunchReplyBody", sim::Route::launch, bodyStall(), Call::launch, Ends::timeOut,
              kTimeout},
        Stall{"DeviceInfoBodyDrip", sim::Route::deviceInfo, drip(kTimeout), Call::deviceInfo,
              Ends::noDevice, kTimeout},
        Stall{"KeypressBodyDrip", sim::Route::keypress, drip(kTimeout), Call::keypress,
              Ends::timeOut, kTimeout},
        Stall{"ProbeBodyNeverComes", sim::Route::probe, bodyNeverComes(), Call::install,
              Ends::timeOut, kTimeout},
        Stall{"ProbeBodyDrip", sim::Route::probe, drip(kTimeout), Call::install, Ends::timeOut,
              kTimeout},
        Stall{"UploadReplyBodyNeverComes", sim::Route::upload, bodyNeverComes(), Call::install,
              Ends::timeOut, kUploadTimeout},
        Stall{"UploadReplyBodyDrip", sim::Route::upload, drip(kUploadTimeout), Call::install,
              Ends::timeOut, kUploadTimeout}),
    [](const testing::TestParamInfo<Stall>& info) { return std::string(info.param.what); });

// A slow player that stays within the limits is waited for: a stall in the
// body of the probe's or the upload's reply that ends within the request's
// limit is sat out, and the install ends with what the player said.
// The players a search found are asked who they are all at once: three
// hosts that take the connection and never answer cost one limit together,
// not one each, and the player among them keeps its name.
TEST(HostsFoundBySearch, SilentOnesCostOneLimitTogether) {
  constexpr std::uint16_t kEcpPort = 18060;
  constexpr auto kLimit = 1s;
  std::vector<std::unique_ptr<sim::SimulatedPlayer>> players;
  std::vector<std::string> hosts;
  for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    auto options = sim::SimulatedPlayer::Options::forTests();
    options.address = address;
    options.ecpPort = kEcpPort;
    auto& player = players.emplace_back(std::make_unique<sim::SimulatedPlayer>(options));
    player->start();
    if (hosts.size() < 3) player->config().faults[sim::Route::deviceInfo] = headStall();
    hosts.push_back(address);
  }

  const auto start = Clock::now();
  const std::vector<roku::RokuDevice> devices =
      platform::run(roku::labelHosts(hosts, kLimit, kEcpPort));
  const double seconds = secondsSince(start);

  std::vector<std::string> labels;
  for (const auto& d : devices) labels.push_back(d.label());
  EXPECT_EQ(labels, (std::vector<std::string>{"127.0.0.3", "127.0.0.4", "127.0.0.5",
                                              "Living Room (Roku Ultra) 127.0.0.6"}));
  // One after another they would take three limits.
  EXPECT_LT(seconds, 2.5);
  for (auto& p : players) p->stop();
}

TEST(UploadBodyStalls, WithinTheLimitAreSatOutAndTheReplyCounts) {
  struct Case {
    sim::Route route;
    std::chrono::milliseconds stall;
  };
  for (const Case& c : {Case{.route = sim::Route::probe, .stall = kTimeout / 2},
                        Case{.route = sim::Route::upload, .stall = kUploadTimeout / 2}}) {
    SCOPED_TRACE(sim::toString(c.route));
    sim::SimulatedPlayer player;
    player.start();
    player.config().faults[c.route] = {.stallMidBody = c.stall};
    roku::RokuClient client(player.address(), shortLimits(player));
    const auto start = Clock::now();
    const roku::InstallResult result = platform::run(client.installWithLog(roku::privatePackageFile("test", kPackage), "1234"));
    const double seconds = secondsSince(start);
    client.close();
    EXPECT_EQ(result.outcome(), roku::InstallOutcome::installed);
    EXPECT_GE(seconds, std::chrono::duration<double>(c.stall).count() * 0.9);
    player.stop();
  }
}

// A console that prints without end while a refused install runs: the
// install ends after the console wait with the refusal and a bounded choice
// of the console's lines.
TEST(ConsoleFloodInProcess, RefusedInstallEndsAfterTheConsoleWait) {
  sim::SimulatedPlayer player;
  player.start();
  player.config().outcome = sim::Outcome::refused;
  player.config().consoleFlood = true;
  // The flood keeps the loop busy: the requests get limits that a loaded
  // machine meets; the console's wait stays short.
  roku::RokuClientSettings limits = shortLimits(player);
  limits.timeout = 5s;
  limits.uploadTimeout = 5s;
  roku::RokuClient client(player.address(), limits);
  const auto start = Clock::now();
  const roku::InstallResult result = platform::run(client.installWithLog(roku::privatePackageFile("test", kPackage), "1234"));
  const double seconds = secondsSince(start);
  client.close();

  EXPECT_EQ(result.outcome(), roku::InstallOutcome::failed);
  EXPECT_EQ(result.message(), "Install Failure: Compilation Failed.");
  std::istringstream details(result.details());
  std::size_t lines = 0;
  for (std::string line; std::getline(details, line); ++lines) {
    EXPECT_LE(line.size(), 223u);
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
  }
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 12u);
  EXPECT_GE(seconds, 0.25);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(player.stateJson().at("launches").as_int64(), 0);
  player.stop();
}

// --- The browser installer's job, its client made with the short limits.

using ui::testing_support::ClientLog;
using ui::testing_support::RunningUi;

platform::Task<roku::ChannelPackage> releasePackage() {
  co_return roku::testPackage(kPackage, "velvetcast-1.2.0-roku.zip", "v1.2.0");
}

platform::Task<std::vector<std::string>> noHosts(platform::Duration) {
  co_return std::vector<std::string>{};
}

const std::string kTimeOutSentence =
    "The Roku did not answer in time. Check that it is on and on the same network, then try "
    "again.";
const std::string kFetched =
    R"j({"label":"Download the newest VelvetCast channel","state":"done","note":"velvetcast-1.2.0-roku.zip (v1.2.0)"})j";
const std::string kSend = R"({"label":"Send it to the Roku",)";
const std::string kLaunch = R"({"label":"Start VelvetCast",)";

struct JobStall {
  const char* what;
  sim::Route route;
  sim::Fault fault;
  std::chrono::milliseconds limit;
  std::string status;  // the final /api/status
  bool installed;      // whether the player ends up with the package
};

void PrintTo(const JobStall& s, std::ostream* os) { *os << s.what; }

class JobStalls : public testing::TestWithParam<JobStall> {};

TEST_P(JobStalls, EndTheJobWithTheTimeOutSentence) {
  const JobStall& s = GetParam();
  sim::SimulatedPlayer player;
  player.start();
  player.config().faults[s.route] = s.fault;
  ClientLog clients;
  auto installer = std::make_unique<ui::InstallerUi>(
      [](roku::TransferProgress) { return releasePackage(); }, true);
  installer->discover = noHosts;
  installer->newClient = [&](const std::string& host) {
    auto client = std::make_shared<roku::RokuClient>(host, shortLimits(player));
    clients.made.push_back(client);
    return client;
  };
  std::optional<RunningUi> running;
  running.emplace(std::move(installer));
  running->start();

  const auto start = Clock::now();
  EXPECT_EQ(running
                ->api("/api/install",
                      R"({"host":")" + player.address() + R"(","password":"1234"})")
                .body,
            R"({"started":true})");
  std::string status;
  for (;;) {
    status = running->api("/api/status", std::nullopt).body;
    if (status.find(R"("state":"running")") == std::string::npos) break;
    if (secondsSince(start) > 20) break;
    platform::run(platform::sleep(20ms));
  }
  const double seconds = secondsSince(start);

  EXPECT_EQ(status, s.status);
  const double limit = std::chrono::duration<double>(s.limit).count();
  EXPECT_GE(seconds, limit * 0.9);
  EXPECT_LT(seconds, limit + 3.0);
  EXPECT_EQ(player.installedPackageMd5().has_value(), s.installed);
  EXPECT_TRUE(clients.allClosed());
  running.reset();
  player.stop();
}

// The status's version keys for the test channel (1.0.1) on a player that
// never had it.
const std::string kFirstInstall =
    R"(,"declined":false,"passwordRefused":false,"installed":null,"package":{"version":"1.0.1"},)"
    R"("versions":"VelvetCast is not on this Roku yet. Installing 1.0.1.","button":"Install",)"
    R"("confirm":false})";

// The job's status when the sending step timed out.
const std::string kSendTimedOut = R"({"state":"failed","message":")" + kTimeOutSentence +
                                  R"(","details":"","steps":[)" + kFetched + "," + kSend +
                                  R"("state":"fail","note":")" + kTimeOutSentence + R"("},)" +
                                  kLaunch + R"("state":"wait"}])" + kFirstInstall;

INSTANTIATE_TEST_SUITE_P(
    ShortLimits, JobStalls,
    testing::Values(
        JobStall{"ProbeReplyHead", sim::Route::probe, headStall(), kTimeout, kSendTimedOut, false},
        JobStall{"ProbeBodyNeverComes", sim::Route::probe, bodyNeverComes(), kTimeout,
                 kSendTimedOut, false},
        JobStall{"UploadReplyHead", sim::Route::upload, headStall(), kUploadTimeout,
                 kSendTimedOut, true},
        JobStall{"UploadReplyBodyDrip", sim::Route::upload, drip(kUploadTimeout), kUploadTimeout,
                 kSendTimedOut, true},
        JobStall{"LaunchReplyHead", sim::Route::launch, headStall(), kTimeout,
                 R"({"state":"done","message":"VelvetCast is on the Roku. Open it from the end of the home screen.",)"
                 R"("details":"","steps":[)" + kFetched + "," + kSend +
                     R"("state":"done","note":"Installed."},)" + kLaunch +
                     R"("state":"fail","note":"Open VelvetCast from the end of the Roku's home screen."}])" +
                     kFirstInstall,
                 true}),
    [](const testing::TestParamInfo<JobStall>& info) { return std::string(info.param.what); });

}  // namespace
