// The install flow against the simulated player: the events each way of
// ending tells, in order, and when the password is asked for.
#include "roku/install_flow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"
#include "roku_sim/simulated_player.h"
#include "support/zip_files.h"

namespace roku {
namespace {

using namespace std::chrono_literals;

const char* stepName(InstallStep step) {
  switch (step) {
    case InstallStep::package:
      return "package";
    case InstallStep::send:
      return "send";
    case InstallStep::launch:
      return "launch";
  }
  return "?";
}

// The flow's events and the password question as lines, in order.
struct Log {
  std::vector<std::string> lines;
  bool moved = false;

  InstallEvents events() {
    InstallEvents e;
    e.started = [this](InstallStep s) { lines.push_back(std::string("start ") + stepName(s)); };
    e.moved = [this](InstallStep s, std::uint64_t, std::optional<std::uint64_t>) {
      if (s == InstallStep::send) moved = true;
    };
    e.ended = [this](InstallStep s, bool ok, const std::optional<std::string>& note) {
      lines.push_back(std::string(ok ? "done " : "fail ") + stepName(s) +
                      (note ? ": " + *note : ""));
    };
    return e;
  }
};

platform::Task<ChannelPackage> sample(TransferProgress) {
  co_return ChannelPackage{testing_support::channelZip(), "channel.zip", "v1"};
}

platform::Task<ChannelPackage> unavailable(TransferProgress) {
  throw RokuException("No release has a Roku channel file yet.");
  co_return ChannelPackage{};
}

platform::Task<platform::Secret> answer(Log* log, std::string password) {
  log->lines.push_back("password?");
  co_return platform::Secret(std::move(password));
}

class InstallFlow : public ::testing::Test {
 protected:
  InstallFlow() { player.start(); }
  ~InstallFlow() override { player.stop(); }

  InstallReport install(PackageSource source, std::string password, bool launch,
                        bool ecpAnswers = true) {
    RokuClient client(player.address(),
                      {.installerPort = player.installerPort(),
                       // A port nothing listens on: the launch fails.
                       .ecpPort = ecpAnswers ? player.ecpPort() : std::uint16_t{1},
                       .consolePort = player.consolePort(),
                       .consoleWait = 200ms,
                       .timeout = 5s});
    struct Close {
      RokuClient& c;
      ~Close() { c.close(); }
    } close{client};
    InstallRequest request{std::move(source), [this, password] { return answer(&log, password); },
                           launch};
    return platform::run(installChannel(client, std::move(request), log.events()));
  }

  sim::SimulatedPlayer player;
  Log log;
};

TEST_F(InstallFlow, EventsOfEachEnding) {
  struct Case {
    const char* name;
    std::string password;
    bool launch;
    bool ecpAnswers;
    bool succeeded;
    bool launched;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {.name = "installed and started",
       .password = "1234",
       .launch = true,
       .ecpAnswers = true,
       .succeeded = true,
       .launched = true,
       .lines = {"start package", "done package: channel.zip (v1)", "password?", "start send",
                 "done send: Installed.", "start launch", "done launch"}},
      {.name = "installed, no launch asked",
       .password = "1234",
       .launch = false,
       .ecpAnswers = true,
       .succeeded = true,
       .launched = false,
       .lines = {"start package", "done package: channel.zip (v1)", "password?", "start send",
                 "done send: Installed."}},
      {.name = "installed, the launch refused",
       .password = "1234",
       .launch = true,
       .ecpAnswers = false,
       .succeeded = true,
       .launched = false,
       .lines = {"start package", "done package: channel.zip (v1)", "password?", "start send",
                 "done send: Installed.", "start launch",
                 "fail launch: Open VelvetCast from the end of the Roku's home screen."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = Log{};
    const InstallReport report = install(sample, c.password, c.launch, c.ecpAnswers);
    EXPECT_EQ(report.result.succeeded(), c.succeeded);
    EXPECT_EQ(report.launched, c.launched);
    EXPECT_EQ(log.lines, c.lines);
  }
}

TEST_F(InstallFlow, RefusalEndsTheSendStepWithTheConsoleLinesAndNoLaunch) {
  player.config().outcome = sim::Outcome::refused;
  const InstallReport report = install(sample, "1234", true);
  EXPECT_FALSE(report.result.succeeded());
  EXPECT_FALSE(report.launched);
  EXPECT_NE(report.result.details(), "");
  ASSERT_EQ(log.lines.size(), 5u);
  EXPECT_EQ(log.lines.back(), "fail send: " + report.result.message());
  EXPECT_TRUE(log.moved);
}

TEST_F(InstallFlow, PackageFailurePropagatesBeforeThePasswordIsAsked) {
  try {
    install(unavailable, "1234", true);
    ADD_FAILURE() << "expected a RokuException";
  } catch (const RokuException& e) {
    EXPECT_EQ(e.message(), "No release has a Roku channel file yet.");
  }
  EXPECT_EQ(log.lines, std::vector<std::string>{"start package"});
  for (const auto& record : player.records()) EXPECT_FALSE(record.upload.has_value());
}

}  // namespace
}  // namespace roku
