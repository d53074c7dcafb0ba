// The channel upload and the console capture against the simulated player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "roku/package/testing_package.h"
#include "roku/player/digest_internal.h"
#include "roku/player/roku_client.h"
#include "roku/roku_exception.h"
#include "roku_sim/simulated_player.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace roku {
namespace {

using namespace std::chrono_literals;
using platform::run;

// A channel that the simulated player unpacks and installs, and the file
// it is sent from.
const platform::Bytes kPackageBytes = testing_support::channelZip();
// Built once, before the tests run, and shared by them. It must stay below kPackageBytes, since
// objects in one file are initialized in the order they are written.
const PackageFile kPackage = privatePackageFile("test", kPackageBytes);

// Gives each test a fresh simulated player and a client pointed at it. Tests change
// player.config() to choose the player's behaviour, run one install to its end, then look at the
// result and at what the player recorded.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest() : InstallTest(sim::SimulatedPlayer::Options::forTests()) {}
  // Lets a derived fixture choose other player options. The player is started first because the
  // client is built from its address and ports.
  explicit InstallTest(sim::SimulatedPlayer::Options options) : player(std::move(options)) {
    player.start();
    client = std::make_unique<RokuClient>(player.address(), settings());
  }
  // The client closes its connections while the player is still there to see it; only then does
  // the player stop.
  ~InstallTest() override {
    client->close();
    player.stop();
  }

  // Two values carry the timing tests: the console wait of 500 ms, which they tell from no wait by
  // a bound of 400 ms, and the 5 s timeout, which one test outlasts with a 6 s delay. The upload's
  // own limit keeps its default of 120 s.
  RokuClientSettings settings() const {
    return {.installerPort = player.installerPort(),
            .ecpPort = player.ecpPort(),
            .consolePort = player.consolePort(),
            .consoleWait = 500ms,
            .timeout = 5s};
  }

  // The forms the player received, in the order of its records. The pointers lead into those
  // records, so fetch them after an install and do not use them past clearRecords().
  std::vector<const sim::UploadRecord*> uploads() const {
    std::vector<const sim::UploadRecord*> out;
    for (const auto& r : player.records()) {
      if (r.upload) out.push_back(&*r.upload);
    }
    return out;
  }

  // Counts the requests for a challenge. upload() makes one before each form, so this is also the
  // number of attempts begun.
  std::size_t probes() const {
    std::size_t n = 0;
    for (const auto& r : player.records()) {
      n += r.method == "GET" && r.path == "/plugin_install" ? 1 : 0;
    }
    return n;
  }

  // Runs a task that has to fail and returns the sentence the user would see. Other exception
  // types are not caught and fail the test by themselves; a task that succeeds is reported here,
  // and the empty string returned then fails the caller's comparison as well.
  std::string failureOf(platform::Task<InstallResult> task) {
    try {
      run(std::move(task));
    } catch (const RokuException& e) {
      return e.message();
    }
    ADD_FAILURE() << "expected a RokuException";
    return {};
  }

  // Declared before the client so that it is destroyed after it: members go in reverse order.
  sim::SimulatedPlayer player;
  std::unique_ptr<RokuClient> client;
};

// The ordinary install: one probe, one form, accepted the first time. The password travels in the
// Digest answer alone, which is why the form's passwd field is expected to be there but empty.
TEST_F(InstallTest, FirstWayInstallsWithVerifiedDigestAndTheRightForm) {
  const InstallResult result = run(client->install(kPackage, "1234"));
  EXPECT_EQ(result.outcome(), InstallOutcome::installed);
  EXPECT_EQ(result.message(), "Installed.");
  EXPECT_EQ(result.details(), "");
  const auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]->digestVerified) << sent[0]->digestProblem;
  EXPECT_TRUE(sent[0]->formParsed) << sent[0]->formProblem;
  ASSERT_EQ(sent[0]->fields.size(), 2u);
  EXPECT_EQ(sent[0]->fields[0].name, "mysubmit");
  EXPECT_EQ(sent[0]->fields[0].value, "Replace");
  EXPECT_EQ(sent[0]->fields[1].name, "passwd");
  EXPECT_EQ(sent[0]->fields[1].value, "");
  EXPECT_EQ(sent[0]->fileField, "archive");
  EXPECT_EQ(sent[0]->fileName, "velvetcast.zip");
  EXPECT_EQ(sent[0]->fileContentType, "application/octet-stream");
  EXPECT_EQ(sent[0]->fileBytes, kPackageBytes);
  // One probe for one form; a second would mean that a challenge was fetched and not used.
  EXPECT_EQ(probes(), 1u);
}

// Without qop the Digest response is computed in the older way, with no client nonce or request
// count, and an opaque value has to be sent back unchanged. The player's own check of the answer
// is what decides here.
TEST_F(InstallTest, RFC2069ChallengeWithOpaqueIsAnsweredToo) {
  player.config().qop = false;
  player.config().opaque = "5ccc069c403ebaf9f0171e9517f40e41";
  EXPECT_EQ(run(client->install(kPackage, "1234")).outcome(), InstallOutcome::installed);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_TRUE(uploads()[0]->digestVerified) << uploads()[0]->digestProblem;
}

// The four ways of filling in the form, in the order the upload tries them.
struct Way {
  const char* mysubmit;
  bool passwd;
  const char* contentType;
};
// Repeats RokuClient::kUploadWays, which is private. A way added, changed or moved there has to be
// changed here too, or the tests built on this list fail.
const std::vector<Way> kWays = {{"Replace", true, "application/octet-stream"},
                                {"Install", true, "application/octet-stream"},
                                {"Install", false, "application/octet-stream"},
                                {"Replace", false, "application/zip"}};

TEST_F(InstallTest, WaysAreTriedInOrderWhileTheInstallerSays400WithAnUnknownPage) {
  const std::vector<Way>& ways = kWays;
  // `accepted` is the index of the first way the player takes. With 2, the ways at 0 and 1 are
  // refused and the third installs, so three forms and three probes are expected.
  for (std::size_t accepted = 0; accepted < ways.size(); ++accepted) {
    SCOPED_TRACE("accepted way " + std::to_string(accepted + 1));
    // The records pile up over the rounds otherwise, and the counts below would include earlier
    // installs.
    player.clearRecords();
    player.config().rejectedWays.clear();
    for (std::size_t i = 0; i < accepted; ++i) {
      player.config().rejectedWays.push_back(
          {.mysubmit = ways[i].mysubmit, .passwd = ways[i].passwd, .contentType = ways[i].contentType});
    }
    EXPECT_EQ(run(client->install(kPackage, "1234")).outcome(), InstallOutcome::installed);
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), accepted + 1);
    EXPECT_EQ(probes(), accepted + 1);  // a fresh challenge for every attempt
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i]->field("mysubmit"), ways[i].mysubmit);
      // Compares whether the field is present, not its value: ways differ in sending an empty
      // passwd or none at all.
      EXPECT_EQ(sent[i]->field("passwd").has_value(), ways[i].passwd);
      EXPECT_EQ(sent[i]->fileContentType, ways[i].contentType);
      EXPECT_TRUE(sent[i]->digestVerified);
    }
  }
}

// The body streamed from the file is, byte for byte, the form built whole in
// memory (as the upload built it before), for every way of filling it in:
// the simulated player's digest of what it received against the whole
// form's, with the boundary the upload chose.
TEST_F(InstallTest, EveryWaySendsTheFormBuiltWholeByteForByte) {
  const std::vector<Way>& ways = kWays;
  // Refusing the first three makes a single install send all four forms, each read from the file
  // again from its start.
  player.config().rejectedWays = {{ways[0].mysubmit, ways[0].passwd, ways[0].contentType},
                                  {ways[1].mysubmit, ways[1].passwd, ways[1].contentType},
                                  {ways[2].mysubmit, ways[2].passwd, ways[2].contentType}};
  // Larger than one piece of the body, so that the file is read in several.
  auto entries = testing_support::channelEntries();
  // 3 MiB, against the 512 KiB that FormBody reads from the file at most in one go.
  std::string filler(3u << 20, '\0');
  // Neighbouring bytes differ, so a piece read a few bytes off its place changes the digest. The
  // shift comes after the product: i = 1 gives 7919 >> 3 = 989, whose low byte is 221, and i = 2
  // gives 1979, low byte 187.
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(i * 7919 >> 3);
  entries.push_back({"images/filler.bin", std::move(filler)});
  const platform::Bytes bytes = testing_support::zipArchive(entries);
  const PackageFile file = privatePackageFile("test", bytes);
  ASSERT_EQ(run(client->install(file, "1234")).outcome(), InstallOutcome::installed);
  const auto sent = uploads();
  ASSERT_EQ(sent.size(), ways.size());
  const std::string prefix = "multipart/form-data; boundary=----velvetcast";
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE("way " + std::to_string(i + 1));
    // rfind() from position 0 can match only at the start, so this asserts the prefix. It has to
    // hold before substr() below cuts the prefix off.
    ASSERT_EQ(sent[i]->contentType.rfind(prefix, 0), 0u);
    FormFields fields = {{"mysubmit", ways[i].mysubmit}};
    if (ways[i].passwd) fields.emplace_back("passwd", "");
    // The rest of the boundary is taken from what was sent, so both forms use the same one and the
    // comparison covers everything else.
    const MultipartBody whole = internal::buildMultipart(
        fields, bytes, ways[i].contentType, sent[i]->contentType.substr(prefix.size()));
    EXPECT_EQ(sent[i]->bodySize, whole.body.size());
    EXPECT_EQ(sent[i]->bodyMd5, internal::md5(whole.body));
    EXPECT_EQ(sent[i]->contentType, whole.contentType);
  }
}

// A file that is no longer the size the check found is not sent with a
// length that would be wrong: it is refused, and no form goes out.
TEST_F(InstallTest, AFileThatChangedSizeSinceTheCheckIsRefused) {
  // Each case rewrites the file as its first `keep` bytes followed by `added` more, and each ends
  // at a size other than the one checked.
  struct Case {
    const char* name;
    std::size_t keep;      // bytes of the package left in the file
    std::size_t added;     // bytes added after them
  };
  const std::vector<Case> cases = {
      {.name = "grown", .keep = kPackageBytes.size(), .added = 100},
      {.name = "cut short", .keep = kPackageBytes.size() / 2, .added = 0},
      {.name = "emptied", .keep = 0, .added = 0},
  };
  const testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.clearRecords();
    const std::string path = dir.write("channel.zip", kPackageBytes);
    // Notes the size while the file still holds the whole package; the write that follows plays
    // the change made between check and install.
    const PackageFile checked = PackageFile::referenced(path, kPackageBytes.size());
    dir.write("channel.zip", kPackageBytes.substr(0, c.keep) + std::string(c.added, 'x'));
    EXPECT_EQ(failureOf(client->install(checked, "1234")),
              "The channel file changed after it was checked (" + path +
                  "). Start the install again.");
    // FormBody compares the sizes in its constructor, after the probe but before the POST is
    // opened, so no form reaches the player.
    EXPECT_TRUE(uploads().empty());
  }
}

TEST_F(InstallTest, FourUnknown400PagesGiveTheEveryWayMessage) {
  player.config().rejectedWays = {{}};  // every way
  // Tags and a run of spaces, to show that the quoted snippet is plain text with single spaces.
  player.config().rejectedWayPage = "<html><body><p>Form   not <b>accepted</b></p></body></html>";
  EXPECT_EQ(failureOf(client->install(kPackage, "1234")),
            "The Roku answered 400 (bad request) to every way this installer sends the file "
            "(\"Form not accepted\"). Try the Roku's own upload page instead (docs/ROKU.md, "
            "\"Install by hand\").");
  // Each of the four ways was sent once, and the last refusal ends the install instead of starting
  // over.
  EXPECT_EQ(uploads().size(), 4u);
}

// A 401 to the form throws at the first way: the other ways would carry the same password.
TEST_F(InstallTest, WrongPasswordFailsAtOnce) {
  EXPECT_EQ(failureOf(client->install(kPackage, "wrong")),
            "The Roku refused the password. It is the one you chose on the TV when you turned "
            "developer mode on.");
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(InstallTest, ProbeWithoutADigestChallengeMakesNoPost) {
  // A probe has to bring both status 401 and a Digest challenge; with any of these replies
  // upload() stops before it builds a form.
  for (auto reply : {sim::ProbeReply::ok, sim::ProbeReply::notFound, sim::ProbeReply::noChallenge}) {
    SCOPED_TRACE(sim::toString(reply));
    player.clearRecords();
    player.config().probeReply = reply;
    EXPECT_EQ(failureOf(client->install(kPackage, "1234")),
              "The Roku did not ask for a password. Is developer mode on, and is this the Roku's "
              "address?");
    EXPECT_TRUE(uploads().empty());
  }
  // The loop left the player on its last reply, so the normal one is restored before the challenge
  // itself is replaced.
  player.config().probeReply = sim::ProbeReply::digest;
  // Here a challenge does arrive, but its scheme is not Digest, and the user gets the same
  // sentence as for no challenge.
  player.config().challengeOverride = {"Basic realm=\"rokudev\""};
  EXPECT_THAT(failureOf(client->install(kPackage, "1234")),
              ::testing::StartsWith("The Roku did not ask for a password."));
}

// Two challenges with different nonces leave it unclear which one to answer. The exception is the
// HTTP layer's and passes through install() as it is, so failureOf(), which catches RokuException,
// would not do here.
TEST_F(InstallTest, RepeatedChallengeHeaderIsAProtocolFailure) {
  player.config().challengeOverride = {"Digest realm=\"rokudev\", nonce=\"a\"",
                                       "Digest realm=\"rokudev\", nonce=\"b\""};
  EXPECT_THROW(run(client->install(kPackage, "1234")), platform::HttpProtocolError);
  EXPECT_TRUE(uploads().empty());
}

TEST_F(InstallTest, RepliesEndTheInstallByStatusAndPage) {
  struct Case {
    const char* name;
    sim::Outcome outcome;
    int status;
    std::string body;
    InstallOutcome expected;
    std::string message;
  };
  // The two neighbours of the case that moves on to the next way, which needs a 400 and an unknown
  // page together. A 200 with an unknown page and a 400 with a known sentence both end the install
  // with a result.
  const std::vector<Case> cases = {
      {"200 with an unknown page", sim::Outcome::custom, 200, "<p>Hello</p>", InstallOutcome::unknown,
       "The Roku answered, but not with a message this installer knows."},
      {"400 with a failure sentence", sim::Outcome::custom, 400,
       "<font>Install Failure: No manifest. Invalid package.</font>", InstallOutcome::failed,
       "Install Failure: No manifest. Invalid package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.clearRecords();
    player.config().outcome = c.outcome;
    player.config().customStatus = c.status;
    player.config().customBody = c.body;
    const InstallResult result = run(client->install(kPackage, "1234"));
    EXPECT_EQ(result.outcome(), c.expected);
    // The comparison is exact: the failure sentence is expected without the full stop that closes
    // it on the page.
    EXPECT_EQ(result.message(), c.message);
    EXPECT_EQ(uploads().size(), 1u);  // no further way
  }
}

// A player that wants a software update check first refuses every way of
// filling in the form alike: the install ends after one upload.
TEST_F(InstallTest, DueUpdateCheckEndsTheInstallAtOnce) {
  struct Case {
    std::string name;
    sim::UpdateCheck updateCheck;
    sim::PageFormat format = sim::PageFormat::current;
    int customStatus = 0;  // answer with this status and body instead
    std::string customBody = {};
  };
  std::vector<Case> cases;
  // Three page formats, each with the page and with status 577, make six cases; the two added
  // below bring custom replies.
  for (auto format : {sim::PageFormat::current, sim::PageFormat::earlier, sim::PageFormat::oldest}) {
    cases.push_back({.name = std::string("page, ") + sim::toString(format),
                     .updateCheck = sim::UpdateCheck::duePage, .format = format});
    cases.push_back({.name = std::string("577, ") + sim::toString(format),
                     .updateCheck = sim::UpdateCheck::dueStatus, .format = format});
  }
  // The sentence has to be recognised whatever its letter case. Were it missed, this 400 would
  // count as an unknown page and the other ways would be tried.
  cases.push_back({.name = "400 page, capitals", .updateCheck = sim::UpdateCheck::done,
                   .customStatus = 400,
                   .customBody = "<p>FAILED TO CHECK FOR SOFTWARE UPDATE</p>"});
  // The body says nothing of an update, so the status alone has to decide.
  cases.push_back({.name = "577 with any body", .updateCheck = sim::UpdateCheck::done,
                   .customStatus = 577, .customBody = "<h1>Error</h1>"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    player.clearRecords();
    player.config().updateCheck = c.updateCheck;
    player.config().pageFormat = c.format;
    // Zero keeps the outcome at `installed`, so in those cases nothing but the due update check
    // can make the install fail.
    player.config().outcome = c.customStatus ? sim::Outcome::custom : sim::Outcome::installed;
    player.config().customStatus = c.customStatus;
    player.config().customBody = c.customBody;
    const InstallResult result = run(client->install(kPackage, "1234"));
    EXPECT_EQ(result.outcome(), InstallOutcome::failed);
    EXPECT_EQ(result.message(),
              "The Roku must check for a software update before it takes a channel. On the Roku "
              "open Settings > System > System update and choose Check now (nothing has to be "
              "installed), then try again.");
    // With a single form sent, the answer was taken as final and not as a reason to try another
    // way.
    EXPECT_EQ(uploads().size(), 1u);
  }
}

// What the player says of a package it will not take reaches the user: the
// installer's check lets these through, the player refuses them.
TEST_F(InstallTest, PackageRefusalsOfThePlayer) {
  auto twoChannels = testing_support::channelEntries("one");
  for (auto& entry : testing_support::channelEntries("two")) twoChannels.push_back(entry);
  struct Case {
    const char* name;
    platform::Bytes package;
    std::string message;
  };
  const std::vector<Case> cases = {
      {.name = "damaged", .package = testing_support::faultyPackages().damaged,
       .message = "The Roku could not unpack the channel file. It is damaged or not a complete "
                  "zip file."},
      {.name = "two channels in folders", .package = testing_support::zipArchive(twoChannels),
       .message = "Install Failure: No manifest. Invalid package"},
  };
  // Both packages against three page formats, six installs: the user's sentence must not depend on
  // how the player lays out its page.
  for (auto format : {sim::PageFormat::current, sim::PageFormat::earlier, sim::PageFormat::oldest}) {
    player.config().pageFormat = format;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + sim::toString(format));
      // install() keeps a reference to the package. The temporary lives to the end of this full
      // expression, and run() has finished the task by then; a task kept for later would need a
      // named package.
      const InstallResult result = run(client->install(privatePackageFile("test", c.package), "1234"));
      EXPECT_EQ(result.outcome(), InstallOutcome::failed);
      EXPECT_EQ(result.message(), c.message);
    }
  }
}

TEST_F(InstallTest, OtherStatusesFailWithTheStatusAndASnippet) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The snippet is the page's text in quotes and is left out when only tags and spaces remain, as
  // in the 302 case. It is cut at 160 characters: 200 letters come out as 160 and three dots. The
  // 302 is reported like the others because the client follows no redirections.
  const std::vector<Case> cases = {
      {500, "<html><body><h1>Internal error</h1></body></html>",
       "The Roku answered 500 (\"Internal error\")."},
      {503, "", "The Roku answered 503."},
      {302, "<p> </p>", "The Roku answered 302."},
      {404, std::string(200, 'x'), "The Roku answered 404 (\"" + std::string(160, 'x') + "...\")."},
  };
  player.config().outcome = sim::Outcome::custom;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    player.config().customStatus = c.status;
    player.config().customBody = c.body;
    EXPECT_EQ(failureOf(client->install(kPackage, "1234")), c.message);
  }
}

TEST_F(InstallTest, EveryPageFormatIsRead) {
  struct Case {
    sim::Outcome outcome;
    InstallOutcome expected;
    std::string message;
  };
  // `identical` is an outcome of its own, apart from both installed and failed. With three page
  // formats these cases make nine installs.
  const std::vector<Case> cases = {
      {sim::Outcome::installed, InstallOutcome::installed, "Installed."},
      {sim::Outcome::identical, InstallOutcome::identical,
       "The Roku already has exactly this version."},
      {sim::Outcome::refused, InstallOutcome::failed, "Install Failure: Compilation Failed."},
  };
  for (auto format : {sim::PageFormat::current, sim::PageFormat::earlier, sim::PageFormat::oldest}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sim::toString(format)) + " " + sim::toString(c.outcome));
      player.config().pageFormat = format;
      player.config().outcome = c.outcome;
      const InstallResult result = run(client->install(kPackage, "1234"));
      EXPECT_EQ(result.outcome(), c.expected);
      EXPECT_EQ(result.message(), c.message);
    }
  }
}

// The reply is decoded in upload(), before install() looks at the status, and the decoder's
// exception is not turned into a RokuException.
TEST_F(InstallTest, ReplyBodyThatIsNotUtf8IsAFormatFailure) {
  player.config().faults[sim::Route::upload] = {.invalidUtf8 = true};
  EXPECT_THROW(run(client->install(kPackage, "1234")), platform::FormatError);
}

TEST_F(InstallTest, ConnectionResetDuringTheUploadIsASocketFailure) {
  player.config().faults[sim::Route::upload] = {.reset = true};
  // 4 MiB is at least eight reads of 512 KiB, so the body does not go out in a single piece.
  const platform::Bytes big(4 * 1024 * 1024, 'z');
  // The socket's own exception reaches the caller, because neither upload() nor install() catches
  // it.
  EXPECT_THROW(run(client->install(privatePackageFile("test", big), "1234")), platform::SocketError);
}

TEST_F(InstallTest, StalledUploadReplyTimesOutAfterTheFixedLimitNotTheClientTimeout) {
  // The client's 5 s timeout must not cut the upload's reply wait short.
  player.config().faults[sim::Route::upload] = {.delay = 6s};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(client->install(kPackage, "1234")).outcome(), InstallOutcome::installed);
  // Shows that the delay really took place; without it the success above would prove nothing about
  // the limits.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 6s);
}

// --- Console capture.

TEST_F(InstallTest, SuccessReturnsWithoutWaitingOrDetails) {
  // Lines for the console that would give themselves away in the details if a successful install
  // collected any.
  player.config().consoleFailureLines = {"ERROR this must not show"};
  const auto start = std::chrono::steady_clock::now();
  const InstallResult result = run(client->installWithLog(kPackage, "1234"));
  // Below the console wait of 500 ms, so an install that sat through the wait would be caught.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.details(), "");
  run(platform::sleep(50ms));  // lets the player see the close
  // The console connection must not outlive the task, on success as on failure.
  EXPECT_EQ(player.consoleClients(), 0u);
}

TEST_F(InstallTest, RefusedInstallCarriesTheConsoleErrorLines) {
  player.config().outcome = sim::Outcome::refused;
  // 200 ms falls inside the 500 ms wait: these lines are caught only because a failed install goes
  // on reading after its reply.
  player.config().consoleDelay = 200ms;  // printed after the reply, inside the wait
  const auto start = std::chrono::steady_clock::now();
  const InstallResult result = run(client->installWithLog(kPackage, "1234"));
  // At least the whole console wait has to pass, even though the lines are there after some 200
  // ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(result.outcome(), InstallOutcome::failed);
  EXPECT_EQ(result.message(), "Install Failure: Compilation Failed.");
  EXPECT_EQ(result.details(),
            "------ Compiling dev 'VelvetCast' ------\n"
            "*** ERROR compiling /pkg:/source/main.brs:\n"
            "Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)\n"
            "*** ERROR compiling /pkg:/components/HomeScene.brs:\n"
            "Variable is used before it is defined. (compile error &hce) in "
            "pkg:/components/HomeScene.brs(48)\n"
            "------ Compile failed -------");
  run(platform::sleep(50ms));
  EXPECT_EQ(player.consoleClients(), 0u);
}

// A due update check is no fault of the package: no wait for the console.
TEST_F(InstallTest, DueUpdateCheckDoesNotWaitForTheConsole) {
  for (auto due : {sim::UpdateCheck::duePage, sim::UpdateCheck::dueStatus}) {
    SCOPED_TRACE(sim::toString(due));
    player.config().updateCheck = due;
    const auto start = std::chrono::steady_clock::now();
    // The result counts as failed, yet has to return without the wait that other failed results
    // get; updateCheckDue() is what tells them apart.
    const InstallResult result = run(client->installWithLog(kPackage, "1234"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_TRUE(result.updateCheckDue());
    EXPECT_EQ(result.details(), "");
  }
}

TEST_F(InstallTest, RefusedInstallWithASilentConsoleKeepsItsResult) {
  player.config().outcome = sim::Outcome::refused;
  // Nothing but blank lines, which must leave the details empty and the refusal itself untouched.
  player.config().consoleFailureLines = {"  ", ""};
  const InstallResult result = run(client->installWithLog(kPackage, "1234"));
  EXPECT_EQ(result.outcome(), InstallOutcome::failed);
  EXPECT_EQ(result.details(), "");
}

TEST_F(InstallTest, InstallFailureClosesTheConsoleAndPassesThrough) {
  // The refused password is thrown while the console is open; the exception has to reach the
  // caller and the connection still has to be closed on the way out.
  EXPECT_THROW(run(client->installWithLog(kPackage, "wrong")), RokuException);
  // Gives the player time to notice the close before its clients are counted.
  run(platform::sleep(50ms));
  EXPECT_EQ(player.consoleClients(), 0u);
}

// The same fixture with a player that offers no debug console.
class InstallWithoutConsoleTest : public InstallTest {
 protected:
  // Static because it runs as an argument to the base class's constructor, when no part of this
  // object exists yet.
  static sim::SimulatedPlayer::Options noConsole() {
    auto o = sim::SimulatedPlayer::Options::forTests();
    o.console = false;
    return o;
  }
  InstallWithoutConsoleTest() : InstallTest(noConsole()) {}
};

// A refused install would normally wait 500 ms for the console. With no connection there is
// nothing to read, so it has to return sooner and keep its result, with no details and no failure
// of its own.
TEST_F(InstallWithoutConsoleTest, UnreachableConsoleMeansNoWaitAndNoDetails) {
  player.config().outcome = sim::Outcome::refused;
  const auto start = std::chrono::steady_clock::now();
  const InstallResult result = run(client->installWithLog(kPackage, "1234"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(result.outcome(), InstallOutcome::failed);
  EXPECT_EQ(result.details(), "");
}

}  // namespace
}  // namespace roku
