// The install flow against the simulated player: the events each way of
// ending tells, in order, and when the password is asked for.
#include "roku/install_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "roku/package/testing_package.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"
#include "roku_sim/simulated_player.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace roku {
namespace {

using namespace std::chrono_literals;

// The verdict for the test channel (1.0.1) on a player that never had it.
const std::string kNotYet = "versions: VelvetCast is not on this Roku yet. Installing 1.0.1.";
// The same after a reset of a player that took it before (the cases run in
// order, each on a player reset).
const std::string kNoLonger =
    "versions: VelvetCast is no longer on this Roku (a system update or a reset removes channels "
    "added this way). Installing it again (1.0.1).";

const char* stepName(InstallStep step) {
  switch (step) {
    case InstallStep::package:
      return "package";
    case InstallStep::send:
      return "send";
    case InstallStep::launch:
      return "launch";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The flow's events and the password question as lines, in order.
struct Log {
  std::vector<std::string> lines;
  // Set by the upload's progress only. It stays out of `lines`, so the expected text does not
  // depend on how often progress is told.
  bool moved = false;

  // The callbacks hold `this`, so the Log must stay in place until the flow has ended. The tests'
  // `log = Log{}` assigns into the same object and keeps that true. `rememberedPassword` stays
  // unset, and the flow skips it.
  InstallEvents events() {
    InstallEvents e;
    e.versions = [this](const VersionVerdict& v) {
      // A verdict without a sentence becomes "-", as when ECP does not answer.
      lines.push_back("versions: " + v.sentence.value_or("-"));
    };
    e.passwordRefused = [this](const std::string&) { lines.push_back("refused"); };
    e.packageNote = [this](const std::string& note) { lines.push_back("note: " + note); };
    e.started = [this](InstallStep s) { lines.push_back(std::string("start ") + stepName(s)); };
    e.moved = [this](InstallStep s, std::uint64_t, std::optional<std::uint64_t>) {
      if (s == InstallStep::send) moved = true;
    };
    e.ended = [this](InstallStep s, bool ok, const std::optional<std::string>& note) {
      // Gives "done launch" without a note and "done send: Installed." with one.
      lines.push_back(std::string(ok ? "done " : "fail ") + stepName(s) +
                      (note ? ": " + *note : ""));
    };
    return e;
  }
};

// Ignores the progress callback, so the package step never reports bytes moved.
platform::Task<ChannelPackage> sample(TransferProgress) {
  co_return testPackage(testing_support::channelZip(), "channel.zip", "v1");
}

// The last argument is the package's note, which the flow tells twice: at the end of the package
// step and through `packageNote`.
platform::Task<ChannelPackage> mended(TransferProgress) {
  co_return testPackage(testing_support::channelZip(), "channel.zip", "your file",
                           "The zip has everything inside the folder c; sending what is inside it instead.");
}

platform::Task<ChannelPackage> unavailable(TransferProgress) {
  throw RokuException("No release has a Roku channel file yet.");
  // Never reached, but a co_return is what makes this function a coroutine. The exception is
  // therefore kept in the task and raised where the flow awaits it, not at the call.
  co_return ChannelPackage{};
}

// The password is taken by value so that the coroutine's frame owns it. The lambdas that call this
// are plain functions, and their captures need not outlive the call.
platform::Task<platform::Secret> answer(Log* log, std::string password) {
  log->lines.push_back("password?");
  co_return platform::Secret(std::move(password));
}

// Gives each test a started player, a state folder and a log. `install` runs the whole flow to its
// end, after which a test compares the report, the log's lines and the requests the player
// recorded.
class InstallFlow : public ::testing::Test {
 protected:
  // The players remembered after an install go to a folder of the test's own.
  InstallFlow() {
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    player.start();
  }
  // The body runs before the members are destroyed, so the player has stopped and the variable is
  // unset before the folder goes.
  ~InstallFlow() override {
    player.stop();
    ::unsetenv("XDG_STATE_HOME");
  }

  // The short form allows one password try and leaves `confirm` unset, so a question about
  // versions counts as yes. The keyring stays off by default.
  InstallReport install(PackageSource source, std::string password, bool launch,
                        bool ecpAnswers = true) {
    return install(InstallRequest{std::move(source),
                                  [this, password] { return answer(&log, password); }, launch,
                                  /*passwordTries=*/1, /*confirm=*/{}},
                   ecpAnswers);
  }

  InstallReport install(InstallRequest request, bool ecpAnswers = true) {
    // The ECP port serves the reading of the player's channels as well as the launch, so
    // `ecpAnswers` false changes the versions line too.
    RokuClient client(player.address(),
                      {.installerPort = player.installerPort(),
                       // A port nothing listens on: the launch fails.
                       .ecpPort = ecpAnswers ? player.ecpPort() : std::uint16_t{1},
                       .consolePort = player.consolePort(),
                       .consoleWait = 200ms,
                       .timeout = 5s});
    // Closes the client on an exception as well, which some tests expect from the flow. Declared
    // after `client`, it is destroyed first, while the client still exists.
    struct Close {
      RokuClient& c;
      ~Close() { c.close(); }
    } close{client};
    return platform::run(installChannel(client, std::move(request), log.events()));
  }

  // The uploads the player received.
  std::size_t uploads() const {
    // Records without an upload are other requests, so the total number of records would not do.
    std::size_t n = 0;
    for (const auto& r : player.records()) n += r.upload.has_value() ? 1 : 0;
    return n;
  }

  // Declared before the player so that it is destroyed after it.
  testing_support::TempDir state;
  sim::SimulatedPlayer player;
  Log log;
};

TEST_F(InstallFlow, EventsOfEachEnding) {
  struct Case {
    const char* name;
    // Rows that name no package get `sample`.
    PackageSource package = sample;
    std::string password;
    bool launch;
    bool ecpAnswers;
    bool succeeded;
    bool launched;
    std::vector<std::string> lines;
  };
  // The order of the rows matters: the first install remembers the player in the state folder,
  // which all rows share. That is why the first row expects kNotYet and the next two expect
  // kNoLonger.
  const std::vector<Case> cases = {
      {.name = "installed and started",
       .password = "1234",
       .launch = true,
       .ecpAnswers = true,
       .succeeded = true,
       .launched = true,
       .lines = {"start package", "done package: channel.zip (v1)", kNotYet, "password?", "start send",
                 "done send: Installed.", "start launch", "done launch"}},
      {.name = "installed, no launch asked",
       .password = "1234",
       .launch = false,
       .ecpAnswers = true,
       .succeeded = true,
       .launched = false,
       .lines = {"start package", "done package: channel.zip (v1)", kNoLonger, "password?", "start send",
                 "done send: Installed."}},
      {.name = "a mended package: its note ends the step and is told on its own",
       .package = mended,
       .password = "1234",
       .launch = false,
       .ecpAnswers = true,
       .succeeded = true,
       .launched = false,
       .lines = {"start package",
                 "done package: channel.zip (your file). The zip has everything inside the folder c; "
                 "sending what is inside it instead.",
                 "note: The zip has everything inside the folder c; sending what is inside it instead.",
                 kNoLonger, "password?", "start send", "done send: Installed."}},
      {.name = "installed, the launch refused",
       .password = "1234",
       .launch = true,
       .ecpAnswers = false,
       .succeeded = true,
       .launched = false,
       // ECP does not answer, so nothing is known of the player's channels.
       .lines = {"start package", "done package: channel.zip (v1)", "versions: -", "password?",
                 "start send", "done send: Installed.", "start launch",
                 "fail launch: Open VelvetCast from the end of the Roku's home screen."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log = Log{};
    // The reset leaves the state folder alone, so the serial number stays remembered. Without the
    // reset, the next row would find the same version installed and get another verdict.
    player.reset();  // the channel of the case before is gone
    const InstallReport report = install(c.package, c.password, c.launch, c.ecpAnswers);
    EXPECT_EQ(report.result.succeeded(), c.succeeded);
    EXPECT_EQ(report.launched, c.launched);
    // Compares the whole list, so an extra, absent or reordered event fails the row.
    EXPECT_EQ(log.lines, c.lines);
  }
}

TEST_F(InstallFlow, RefusalEndsTheSendStepWithTheConsoleLinesAndNoLaunch) {
  player.config().outcome = sim::Outcome::refused;
  const InstallReport report = install(sample, "1234", true);
  EXPECT_FALSE(report.result.succeeded());
  EXPECT_FALSE(report.launched);
  EXPECT_NE(report.result.details(), "");
  // The six are the package's start and end, the versions, the password question and the send
  // step's start and end. A launch would add more. Asserting the size first also makes back()
  // valid.
  ASSERT_EQ(log.lines.size(), 6u);
  EXPECT_EQ(log.lines.back(), "fail send: " + report.result.message());
  // The refusal comes as the answer to the upload, so bytes have moved by then.
  EXPECT_TRUE(log.moved);
}

TEST_F(InstallFlow, PackageFailurePropagatesBeforeThePasswordIsAsked) {
  try {
    install(unavailable, "1234", true);
    ADD_FAILURE() << "expected a RokuException";
  } catch (const RokuException& e) {
    EXPECT_EQ(e.message(), "No release has a Roku channel file yet.");
  }
  // The step that failed is started and never ended, and the password question does not appear.
  EXPECT_EQ(log.lines, std::vector<std::string>{"start package"});
  for (const auto& record : player.records()) EXPECT_FALSE(record.upload.has_value());
}

// A refused password is asked for again, checked each time, and no byte of
// the package goes out until one is taken; the last refusal of the tries is
// the failure.
TEST_F(InstallFlow, PasswordCheckedBeforeTheUpload) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int tries;
    bool installs;
    // Counts only the refusals told through the event. The last allowed one is thrown instead, so
    // three wrong answers in three tries give 2, and one wrong answer in one try gives 0.
    std::size_t refusals;
  };
  const std::vector<Case> cases = {
      {"right at once", {"1234"}, 3, true, 0},
      {"wrong twice, then right", {"x", "", "1234"}, 3, true, 2},
      {"wrong three times", {"x", "y", "z"}, 3, false, 2},
      {"one try, wrong", {"x"}, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log = Log{};
    player.clearRecords();
    // Shared pointers, because the request is moved into the flow and its lambda with it. The test
    // can still read the count afterwards.
    auto answers = std::make_shared<std::vector<std::string>>(c.answers);
    auto asked = std::make_shared<std::size_t>(0);
    InstallRequest request{sample,
                           [this, answers, asked] {
                             // at() throws std::out_of_range if the flow asks more often than the
                             // row has answers. The handler below does not catch that, so the test
                             // fails.
                             return answer(&log, answers->at((*asked)++));
                           },
                           false, c.tries, {}};
    // Both ways out check `installs`, so a row that ends the wrong way fails in either branch.
    try {
      const InstallReport report = install(std::move(request));
      EXPECT_TRUE(c.installs);
      EXPECT_TRUE(report.result.succeeded());
      EXPECT_EQ(uploads(), 1u);
    } catch (const RokuException& e) {
      EXPECT_FALSE(c.installs);
      EXPECT_EQ(e.message(), passwordRefused().message());
      EXPECT_EQ(uploads(), 0u);
    }
    // Together with at(), this proves that each answer was used exactly once and that asking
    // stopped there.
    EXPECT_EQ(*asked, c.answers.size());
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "refused"),
              static_cast<std::ptrdiff_t>(c.refusals));
  }
}

// The same version again (the player took this package before): the
// question goes to `confirm`; no sends nothing and asks for no password, yes
// installs.
TEST_F(InstallFlow, TheSameVersionIsConfirmedFirst) {
  // Puts the channel on the player, without which the verdict would have no question to ask.
  ASSERT_TRUE(install(sample, "1234", false).result.succeeded());
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    log = Log{};
    // Clears only the recorded requests. The installed channel stays, so both rounds meet the same
    // version.
    player.clearRecords();
    // New in each round: if `confirm` is never called it stays empty, and the comparison with the
    // question fails.
    std::optional<std::string> asked;
    InstallRequest request{sample, [this] { return answer(&log, "1234"); }, false, 1,
                           [&asked, yes](const VersionVerdict& v) -> platform::Task<bool> {
                             // This lambda is itself a coroutine, so its captures live in the
                             // lambda object and not in the frame. They stay valid because the
                             // flow holds the request while it awaits the answer.
                             asked = v.question;
                             co_return yes;
                           }};
    const InstallReport report = install(std::move(request));
    EXPECT_EQ(asked, "Install it again anyway? (y/N)");
    EXPECT_EQ(report.declined, !yes);
    EXPECT_EQ(report.versions.standing, VersionStanding::same);
    EXPECT_EQ(uploads(), yes ? 1u : 0u);
    // The question comes before the password, so a no must leave this count at 0.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "password?"), yes ? 1 : 0);
  }
}

}  // namespace
}  // namespace roku
