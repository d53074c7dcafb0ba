// The device client against the simulated player, over loopback.
#include "roku/player/roku_client.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "roku/roku_exception.h"
#include "roku_sim/simulated_player.h"

namespace roku {
namespace {

using namespace std::chrono_literals;
using platform::run;

TEST(RokuDeviceLabel, JoinsNameModelAndHost) {
  struct Case {
    RokuDevice device;
    const char* label;
    const char* withSystem;
  };
  const std::vector<Case> cases = {
      {{"192.168.1.40", "Living Room", "Roku Ultra", "14.1.4.2255"},
       "Living Room (Roku Ultra) 192.168.1.40",
       "Living Room (Roku Ultra) 192.168.1.40, Roku OS 14.1"},
      {{"192.168.1.40", "", "Roku Ultra", "12.5.0"}, "(Roku Ultra) 192.168.1.40",
       "(Roku Ultra) 192.168.1.40, Roku OS 12.5"},
      {{"192.168.1.40", "Den", "", "15"}, "Den 192.168.1.40", "Den 192.168.1.40, Roku OS 15"},
      {{"192.168.1.40", "", "", ""}, "192.168.1.40", "192.168.1.40"},
      {{"", "", "", ""}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.device.label(), c.label);
    EXPECT_EQ(c.device.labelWithSystem(), c.withSystem);
  }
}

// Both texts must equal the message exactly, so a prefix or a type name added to either one fails
// here.
TEST(RokuException, TextIsTheMessageAlone) {
  const RokuException e("No address given.");
  EXPECT_STREQ(e.what(), "No address given.");
  EXPECT_EQ(e.toString(), "No address given.");
}

// GoogleTest builds a new fixture for each test, so faults, records and keys do not pass from one
// test to the next. Within a test they stay, and a loop over cases has to replace or clear them
// itself.
class RokuClientTest : public ::testing::Test {
 protected:
  RokuClientTest() { player.start(); }
  ~RokuClientTest() override { player.stop(); }

  // The ports come from the running player, so call this after its start. Tests of time limits
  // pass a short timeout; the others keep 20 s, far above what loopback needs. Settings not named
  // here, such as consoleWait, keep their defaults.
  RokuClientSettings settings(platform::Duration timeout = 20s) const {
    return {.installerPort = player.installerPort(),
            .ecpPort = player.ecpPort(),
            .consolePort = player.consolePort(),
            .timeout = timeout};
  }

  // As a member it outlives the destructor's body, which stops it, and the clients, which are
  // locals of the tests. A test may also stop it early, so stop() has to bear a second call.
  sim::SimulatedPlayer player;
};

// The table fixes the reading as a plain search for exact tags, not as XML parsing: case counts,
// references are not decoded and no root element is needed. A user name that is present but empty
// still blocks the fallback to the friendly name; only a missing one allows it.
TEST_F(RokuClientTest, DeviceInfoReadsNameAndModel) {
  struct Case {
    const char* name;
    std::string document;
    std::string expectedName;
    std::string expectedModel;
  };
  const std::vector<Case> cases = {
      {"trimmed user name and model",
       "<device-info><user-device-name>  Living Room  </user-device-name>"
       "<model-name>Roku Ultra</model-name></device-info>",
       "Living Room", "Roku Ultra"},
      {"an empty user name wins over the friendly name",
       "<device-info><user-device-name></user-device-name>"
       "<friendly-device-name>Friendly</friendly-device-name></device-info>",
       "", ""},
      {"friendly name when the user name is missing",
       "<device-info><friendly-device-name>Friendly</friendly-device-name>"
       "<model-name>Roku Express</model-name></device-info>",
       "Friendly", "Roku Express"},
      {"tags in another case are absent",
       "<device-info><User-Device-Name>X</User-Device-Name><Model-Name>Y</Model-Name>"
       "</device-info>",
       "", ""},
      {"content with < never matches",
       "<user-device-name>a<b</user-device-name><model-name>M</model-name>", "", "M"},
      {"character references stay as they are",
       "<user-device-name>Tom &amp; Jerry</user-device-name>", "Tom &amp; Jerry", ""},
      {"the first match counts",
       "<model-name>First</model-name><model-name>Second</model-name>", "", "First"},
      // 30 000 spaces inside a name once made the trimming give up with an
      // exception instead of an answer.
      {"a long run of spaces inside the name",
       "<device-info><user-device-name>  Living" + std::string(30000, ' ') +
           "Room  </user-device-name><model-name>Roku Ultra</model-name></device-info>",
       "Living" + std::string(30000, ' ') + "Room", "Roku Ultra"},
  };
  for (const auto& c : cases) {
    // Names the case in every failure reported below, since the line number is the same for all of
    // them.
    SCOPED_TRACE(c.name);
    player.config().deviceInfoDocument = c.document;
    RokuClient client(player.address(), settings());
    const auto device = run(client.deviceInfo());
    // Fatal on purpose: the lines below dereference the result. A failure here ends the whole
    // test, and the remaining cases do not run.
    ASSERT_TRUE(device.has_value());
    // The host is the address the client was given; none of the documents contains it.
    EXPECT_EQ(device->host, player.address());
    EXPECT_EQ(device->name, c.expectedName);
    EXPECT_EQ(device->model, c.expectedModel);
  }
}

// Status, decoding, time limit and connection faults must all come back as an empty result; an
// exception leaving deviceInfo() would fail the test.
TEST_F(RokuClientTest, DeviceInfoGivesNoneOnAnyFailure) {
  struct Case {
    const char* name;
    sim::Fault fault;
  };
  const std::vector<Case> cases = {
      {"status 404", {.status = 404}},
      {"invalid UTF-8", {.invalidUtf8 = true}},
      {"stalled past the limit", {.delay = 2s}},
      {"closed mid-body", {.closeMidBody = true}},
      {"huge head", {.hugeHeadBytes = 4 * 1024 * 1024}},
      {"reset", {.reset = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning the whole map removes the fault of the case before, so exactly one is active at a
    // time.
    player.config().faults = {{sim::Route::deviceInfo, c.fault}};
    RokuClient client(player.address(), settings(300ms));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(client.deviceInfo()), std::nullopt);
    // The bound lies between the client's 300 ms and the 2 s stall. A client that waited for the
    // stalled reply would take at least 2 s and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  }
  player.config().faults.clear();
  // Read while the player still runs, so that the client below aims at the port that has just been
  // given up.
  const std::uint16_t port = player.ecpPort();
  player.stop();
  RokuClient refused(player.address(), {.ecpPort = port});
  EXPECT_EQ(run(refused.deviceInfo()), std::nullopt);
}

// identify() counts only a device-information document, as the sweep needs:
// any web server on port 8060 answers 200 to something.
TEST_F(RokuClientTest, IdentifyNeedsADeviceInfoDocumentAndReadsTheSerialNumber) {
  struct Case {
    const char* name;
    std::optional<std::string> document;  // none: the simulator's own
    std::optional<std::string> serial;    // none: not identified
  };
  // An empty serial and no serial are different answers: "" is a device that was identified but
  // names no serial number, none is a reply that was not accepted. The element device-information
  // is there because a check for the bare prefix "<device-info" would let it through.
  const std::vector<Case> cases = {
      {.name = "the player's own", .document = std::nullopt, .serial = "X00400VELVET"},
      {.name = "trimmed serial",
       .document = "<?xml version=\"1.0\"?>\n<device-info>\n<serial-number> YN00AB1 "
                   "</serial-number>\n</device-info>\n",
       .serial = "YN00AB1"},
      {.name = "no serial", .document = "<device-info><model-name>M</model-name></device-info>",
       .serial = ""},
      {.name = "a web page", .document = "<html><body>It works!</body></html>",
       .serial = std::nullopt},
      {.name = "another element",
       .document = "<device-information><serial-number>S</serial-number></device-information>",
       .serial = std::nullopt},
      {.name = "a long run of spaces inside the serial",
       .document = "<device-info><serial-number>X" + std::string(30000, ' ') +
                   "Y</serial-number></device-info>",
       .serial = "X" + std::string(30000, ' ') + "Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without a document resets the optional, which brings back the simulator's own
    // document after an earlier case replaced it.
    player.config().deviceInfoDocument = c.document;
    RokuClient client(player.address(), settings());
    const auto identity = run(client.identify());
    // Mapped to an optional so that "not identified" and "identified with an empty serial" compare
    // as unequal.
    EXPECT_EQ(identity ? std::optional(identity->serialNumber) : std::nullopt, c.serial);
    // deviceInfo() still takes any reply with status 200.
    EXPECT_TRUE(run(client.deviceInfo()).has_value());
  }
}

// identify's own limit bounds the whole exchange, the body included,
// whatever the client's time limit.
TEST_F(RokuClientTest, IdentifyWithALimitCutsAStalledReplyAtIt) {
  struct Case {
    const char* name;
    sim::Fault fault;
  };
  // The two faults stall at different points. A limit that covered only the wait for the head
  // would pass the first case and fail the second.
  const std::vector<Case> cases = {
      {.name = "no head", .fault = {.delay = 5s}},
      {.name = "stalled body", .fault = {.stallMidBody = 5s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.config().faults = {{sim::Route::deviceInfo, c.fault}};
    // The client's own 20 s is far beyond both 5 s stalls, so only the 300 ms given to identify()
    // can end the call in time.
    RokuClient client(player.address(), settings(20s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(client.identify(300ms)), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call really waited for its limit instead of failing at once;
    // it leaves 50 ms for timer inaccuracy.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1s);
  }
}

TEST_F(RokuClientTest, InstallerUpIsYesFor200And401Only) {
  struct Case {
    const char* name;
    sim::RootReply root;
    std::optional<int> status;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"401 challenge", sim::RootReply::challenge, std::nullopt, true},
      {"200 page", sim::RootReply::page, std::nullopt, true},
      {"404", sim::RootReply::page, 404, false},
      {"500", sim::RootReply::page, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.config().rootReply = c.root;
    // A status fault left from an earlier case would override the root reply chosen here.
    player.config().faults.clear();
    if (c.status) player.config().faults[sim::Route::installerRoot] = {.status = c.status};
    RokuClient client(player.address(), settings());
    EXPECT_EQ(run(client.installerUp()), c.expected);
  }
  // Developer mode is switched on the running player. The answer must then be a plain no, not an
  // exception.
  player.setDeveloperMode(false);
  RokuClient closed(player.address(), settings());
  EXPECT_FALSE(run(closed.installerUp()));
}

// The password is checked with GET / and its Digest answer; only a 401 to
// the answered request is a refusal, and nothing of a package is sent.
TEST_F(RokuClientTest, CheckPasswordWithoutAPackage) {
  using Check = RokuClient::PasswordCheck;
  struct Case {
    const char* name;
    std::string password;
    sim::RootReply root;
    std::optional<sim::Fault> fault;
    Check expected;
  };
  // "unknown" stands for replies that say nothing about the password. With the page served
  // directly no challenge was made, so even the right password is not reported as accepted.
  const std::vector<Case> cases = {
      {"the right one", "1234", sim::RootReply::challenge, std::nullopt, Check::accepted},
      {"a wrong one", "12345", sim::RootReply::challenge, std::nullopt, Check::refused},
      {"the empty one", "", sim::RootReply::challenge, std::nullopt, Check::refused},
      {"no challenge: the page itself", "1234", sim::RootReply::page, std::nullopt,
       Check::unknown},
      {"another status", "1234", sim::RootReply::challenge, sim::Fault{.status = 500},
       Check::unknown},
      {"a cut connection", "1234", sim::RootReply::challenge, sim::Fault{.reset = true},
       Check::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.config().rootReply = c.root;
    player.config().faults.clear();
    if (c.fault) player.config().faults[sim::Route::installerRoot] = *c.fault;
    // Without this the loop over the records below would also look at the requests of earlier
    // cases.
    player.clearRecords();
    RokuClient client(player.address(), settings(5s));
    EXPECT_EQ(run(client.checkPassword(c.password)), c.expected);
    // Holds for each request of the exchange, the unanswered one as well as the one with the
    // Digest answer.
    for (const auto& r : player.records()) {
      EXPECT_EQ(r.path, "/");
      EXPECT_FALSE(r.upload.has_value());
    }
  }
}

TEST_F(RokuClientTest, InstalledAppsOnlyFromA200) {
  struct Case {
    const char* name;
    std::optional<sim::InstalledApp> installed;
    std::optional<sim::Fault> fault;
    std::optional<std::string> contains;  // none: no body given
  };
  // The 403 case has a channel installed, so its missing body comes from the status and not from
  // an empty list. A player with nothing installed still gives a body.
  const std::vector<Case> cases = {
      {"none installed", std::nullopt, std::nullopt, "<apps>"},
      {"the dev entry", sim::InstalledApp{"VelvetCast", "1.4.2"}, std::nullopt,
       R"(<app id="dev" type="appl" version="1.4.2">VelvetCast</app>)"},
      {"refused as in Limited mode", sim::InstalledApp{"VelvetCast", "1.4.2"},
       sim::Fault{.status = 403}, std::nullopt},
      {"not UTF-8", std::nullopt, sim::Fault{.invalidUtf8 = true}, std::nullopt},
      {"cut short", std::nullopt, sim::Fault{.closeMidBody = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A player of its own, holding the channel from the start.
    sim::SimulatedPlayer::Options options = sim::SimulatedPlayer::Options::forTests();
    // The installed channel is part of the options and must be set before the player is
    // constructed, which is why the fixture's player does not serve here.
    options.installed = c.installed;
    sim::SimulatedPlayer holder(options);
    if (c.fault) holder.config().faults[sim::Route::apps] = *c.fault;
    holder.start();
    // Written out because settings() would give the ports of the fixture's player.
    RokuClient client(holder.address(), {.installerPort = holder.installerPort(),
                                         .ecpPort = holder.ecpPort(),
                                         .consolePort = holder.consolePort(),
                                         .timeout = 5s});
    const auto body = run(client.installedApps());
    EXPECT_EQ(body.has_value(), c.contains.has_value());
    // A mismatch was already reported by the line above; the test on both sides keeps it from
    // dereferencing an empty optional.
    if (body && c.contains) {
      EXPECT_NE(body->find(*c.contains), std::string::npos) << *body;
    }
    holder.stop();
  }
}

// The window of 5.5 to 7.5 s excludes both other ways to end: the reply after 8 s and the client's
// 60 s. The test therefore takes about six seconds of real time.
TEST_F(RokuClientTest, InstallerUpGivesUpAfterSixSecondsWhateverTheTimeout) {
  player.config().faults[sim::Route::installerRoot] = {.delay = 8s};
  RokuClient client(player.address(), settings(60s));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(client.installerUp()));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(took, 5500ms);
  EXPECT_LT(took, 7500ms);
}

TEST_F(RokuClientTest, KeypressCountsAnyStatusButForbiddenAsDone) {
  player.config().faults[sim::Route::keypress] = {.status = 400};
  RokuClient client(player.address(), settings());
  EXPECT_NO_THROW(run(client.keypress("Home")));
  player.config().faults[sim::Route::keypress] = {.status = 500};
  EXPECT_NO_THROW(run(client.keypress("Up")));
  // The player records a key even when it answers with an error status, so both presses show up,
  // in order.
  EXPECT_EQ(player.keys(), (std::vector<std::string>{"Home", "Up"}));
}

// Limited mode refuses key presses with 403; a player that refuses the
// launch says so the same way.
TEST_F(RokuClientTest, LimitedModeRefusalIsAFailureWithWhereToAllowIt) {
  // The two refusals have different sources: limited mode itself refuses the key press, and the
  // fault below makes the launch answer 403. The client must turn both into the same message.
  player.config().limitedMode = true;
  player.config().faults[sim::Route::launch] = {.status = 403};
  RokuClient client(player.address(), settings());
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) {
        run(client.keypress("Home"));
      } else {
        run(client.launchDev());
      }
      // Reached only if the call returned normally. An exception of another type passes the
      // handler below, and GoogleTest reports it as a failure.
      ADD_FAILURE() << "a 403 must not count as done";
    } catch (const RokuException& e) {
      EXPECT_EQ(e.message(),
                "The Roku does not accept remote keys from this computer. Allow them on the Roku: "
                "Settings > System > Advanced system settings > Control by mobile apps > "
                "Network access.");
    }
  }
}

TEST_F(RokuClientTest, DeveloperSettingsSendsTheTenKeysPaced) {
  RokuClient client(player.address(), settings());
  const auto start = std::chrono::steady_clock::now();
  run(client.openDeveloperSettings());
  // Ten keys have nine gaps, so 3500 ms asks for about 389 ms a gap on average. The check on
  // single gaps further down is looser, at 340 ms, to allow for jitter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3500ms);
  EXPECT_EQ(player.keys(), (std::vector<std::string>{"Home", "Home", "Home", "Up", "Up", "Right",
                                                      "Left", "Right", "Left", "Right"}));
  // The simulator recognises the sequence by itself, and the three leading Home presses must not
  // make it count more than one opening.
  EXPECT_EQ(player.developerSettingsOpened(), 1);
  std::vector<std::int64_t> times;
  for (const auto& r : player.records()) {
    // Requests without a key are passed over, so that each difference below lies between two
    // neighbouring key presses.
    if (!r.key.empty()) times.push_back(r.timeMicros);
  }
  // With fewer times the loop below would check fewer gaps and could pass without having seen them
  // all.
  ASSERT_EQ(times.size(), 10u);
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 340'000) << "key " << i;
    EXPECT_LT(times[i] - times[i - 1], 600'000) << "key " << i;
  }
}

// The first key's connection is reset, and the error must leave openDeveloperSettings() at once. A
// count of one shows both that the other nine keys were not sent and that the failed one was not
// repeated.
TEST_F(RokuClientTest, DeveloperSettingsStopsAtTheFirstFailedKey) {
  player.config().faults[sim::Route::keypress] = {.reset = true};
  RokuClient client(player.address(), settings());
  EXPECT_THROW(run(client.openDeveloperSettings()), platform::Failure);
  std::size_t presses = 0;
  for (const auto& r : player.records()) presses += r.path.starts_with("/keypress/") ? 1 : 0;
  EXPECT_EQ(presses, 1u);
}

// Unlike deviceInfo(), which turns a passed limit into an empty result, keypress() throws. The 3 s
// delay is far beyond the 200 ms limit.
TEST_F(RokuClientTest, KeypressTimesOutAfterTheClientTimeout) {
  player.config().faults[sim::Route::keypress] = {.delay = 3s};
  RokuClient client(player.address(), settings(200ms));
  EXPECT_THROW(run(client.keypress("Home")), platform::TimeoutError);
}

// Holds the client by reference, so the client must live until close() has run. The 100 ms let the
// launch request get under way first, well before its reply is due after 3 s.
platform::Task<void> closeSoon(RokuClient& client) {
  co_await platform::sleep(100ms);
  client.close();
}

// The closing task has to be spawned before the launch is awaited: the await suspends this
// coroutine until the launch ends, and by then there would be nothing left to interrupt.
platform::Task<void> launchWhileClosing(RokuClient& client) {
  platform::spawn(closeSoon(client));
  co_await client.launchDev();
}

TEST_F(RokuClientTest, ForcedCloseFailsARequestUnderWay) {
  player.config().faults[sim::Route::launch] = {.delay = 3s};
  RokuClient client(player.address(), settings());
  const auto start = std::chrono::steady_clock::now();
  // The error travels from launchDev() through launchWhileClosing() and out of run(). It must be a
  // socket error, since the 20 s limit has not passed.
  EXPECT_THROW(run(launchWhileClosing(client)), platform::SocketError);
  // Without the close the reply would come only after 3 s, so an end within 1 s must be due to it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(RokuClientTest, LaunchPostsLaunchDev) {
  RokuClient client(player.address(), settings());
  run(client.launchDev());
  // Fatal because back() on an empty list is undefined behaviour.
  ASSERT_FALSE(player.records().empty());
  EXPECT_EQ(player.records().back().method, "POST");
  EXPECT_EQ(player.records().back().path, "/launch/dev");
}

}  // namespace
}  // namespace roku
