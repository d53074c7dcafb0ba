// Terminal mode against players and a release server that break what they
// send: the built roku_installer, run as a user runs it, against roku_sim on
// 127.0.0.x with the player's standard ports, in the test's own private
// network. Whatever arrives, the program ends with the sentence of the
// failure's kind and status 1, never reports an install that did not happen,
// never holds more memory than it chose, and the player saw no package
// installed and no launch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "roku/package/release_download.h"
#include "support/nginx.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/pty_session.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"
#include "support/text_files.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Player;
using testing_support::Players;
using testing_support::readFile;
using testing_support::replaceAll;
using testing_support::ProgramRun;
using testing_support::ProgramSpec;
using testing_support::makeTestCertificates;
using testing_support::simControl;
using testing_support::runProgram;
using testing_support::TempDir;

const std::string kIp = "127.0.0.2";

const std::string kBanner = "VelvetCast Roku installer\n\n";
// The sample channel goes to a player that never had it: the version line,
// then the install line.
const std::string kInstalling = std::string("VelvetCast is not on this Roku yet. Installing 1.0.1.\n") +
                                "Installing " + SAMPLE_CHANNEL_ZIP + " ...\n";
const std::string kDownloading = "Downloading the newest VelvetCast channel...\n";
const std::string kUnreachable = "). Check the address and that this computer is on the same network.\n";
// The next steps said after a broken reply and after any other failure.
const std::string kStoppedStep =
    "Try again. If it stops again, check this computer's connection and the Roku's address "
    "(Settings > Network > About).\n";
const std::string kOtherStep =
    "Try again. If it happens again, ask for help and send this message.\n";

std::size_t uploadsSeen(const std::string& address) {
  std::size_t n = 0;
  const boost::json::value records = simControl(address, "/records");
  for (const auto& r : records.as_array()) {
    n += r.at("method") == "POST" && r.at("path") == "/plugin_install" ? 1 : 0;
  }
  return n;
}

// The player at `address` has no channel installed by this run and was not
// asked to start one.
void expectNothingInstalled(const std::string& address) {
  const auto state = simControl(address, "/state").as_object();
  EXPECT_TRUE(state.at("installedPackageMd5").is_null()) << state.at("installedPackageMd5");
  EXPECT_EQ(state.at("launches").as_int64(), 0);
}

void expectNoSuccessReported(const std::string& out) {
  for (const char* claim : {"Installed.", "Done.", "VelvetCast is starting",
                            "already has exactly this version"}) {
    EXPECT_EQ(out.find(claim), std::string::npos) << claim << " in:\n" << out;
  }
}

// Each run remembers players in a state folder of its own, so that no run
// finds the players of an earlier one (which would change its version line).
ProgramSpec installer(std::vector<std::string> args, std::chrono::milliseconds limit = 60s) {
  static std::vector<std::unique_ptr<TempDir>> states;
  states.push_back(std::make_unique<TempDir>());
  ProgramSpec spec;
  spec.env = {{"XDG_STATE_HOME", states.back()->path()}};
  spec.program = ROKU_INSTALLER_BIN;
  spec.args = std::move(args);
  spec.limit = limit;
  return spec;
}

const std::vector<std::string> kInstallZip = {"--ip", kIp, "--password", "1234", "--zip",
                                              SAMPLE_CHANNEL_ZIP};

// The most memory, in kilobytes, that the installers run so far by this test
// process held at once.
long installersPeakKb() {
  rusage children{};
  if (::getrusage(RUSAGE_CHILDREN, &children) != 0) return -1;
  return children.ru_maxrss;
}

// Far below anything a peer can announce, far above what the program needs
// for the sample channel.
long peakLimitKb() {
  long limitKb = 100 * 1024;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds up to 256 MiB of freed memory in its quarantine.
  limitKb += 256 * 1024;
#endif
  return limitKb;
}

// --- Faults in the player's replies to the install.

struct PlayerFault {
  std::string name;
  std::string config;  // roku_sim --config
  // Up to the install line when not given.
  std::string out = kBanner + kInstalling;
  std::string err;
  // The fault is in the reply to a complete upload: the player has the
  // package, only the program must not say so.
  bool playerHasPackage = false;
};

void PrintTo(const PlayerFault& c, std::ostream* os) { *os << c.name; }

std::vector<PlayerFault> playerFaults() {
  const std::string cut = "\nCould not reach the Roku (connection reset by peer" + kUnreachable;
  const std::string tooLong =
      "\nThe network stopped: malformed reply: body limit exceeded\n" + kStoppedStep;
  const std::string headTooLong =
      "\nThe network stopped: malformed reply: header limit exceeded\n" + kStoppedStep;
  return {
      {.name = "ResetInTheMiddleOfTheUpload", .config = R"({"faults":{"upload":{"reset":true}}})",
       .err = cut},
      {.name = "ResetAfterTheFirstUploadByte",
       .config = R"({"faults":{"upload":{"reset":true,"resetAfterBytes":1}}})", .err = cut},
      {.name = "ResetOnTheSecondWay",
       .config =
           R"({"rejectedWays":[{"mysubmit":"Replace","passwd":true}],"rejectedWayPage":"<p>?</p>",)"
           R"("faults":{"upload":{"reset":true,"times":2}}})",
       .err = cut},
      {.name = "MegabytesOfReplyHeadOnTheUpload",
       .config = R"({"faults":{"upload":{"hugeHeadBytes":4000000}}})", .err = headTooLong,
       .playerHasPackage = true},
      {.name = "MegabytesOfReplyHeadOnTheProbe",
       .config = R"({"faults":{"probe":{"hugeHeadBytes":4000000}}})", .err = headTooLong},
      {.name = "MegabytesOfReplyHeadOnTheInstallerCheck",
       .config = R"({"faults":{"installerRoot":{"hugeHeadBytes":4000000}}})",
       .out = kBanner +
              "\nThe Roku's installer is not on, which means developer mode is off.\n"
              "Open the Developer Settings screen on the TV for me? (y/n) On the remote press\n"
              "  Home 3 times, Up 2 times, then Right, Left, Right, Left, Right.\n"
              "Then on the TV: choose \"Enable installer and restart\", accept the licence,\n"
              "choose a password (remember it) and let the Roku restart.\n"
              "\nWhen the Roku is back, press Enter. ",
       .err =
           "\nThe Roku's installer still does not answer. Check that developer mode is on and try "
           "again.\n"},
      {.name = "UploadReplyClosedInTheMiddleOfTheBody",
       .config = R"({"faults":{"upload":{"closeMidBody":true}}})",
       .err = "\nThe network stopped: the connection closed before the reply was complete\n" +
              kStoppedStep,
       .playerHasPackage = true},
      {.name = "UploadReplyThatIsNotUtf8",
       .config = R"({"faults":{"upload":{"invalidUtf8":true}}})",
       .err = "\nSomething went wrong: invalid UTF-8 at byte 599\n" + kOtherStep,
       .playerHasPackage = true},
      // Reply bodies are taken up to 1 MiB (the probe) and 4 MiB (the
      // upload's page), whatever the player announces or keeps sending.
      {.name = "ProbeReplyAnnouncingOneGib",
       .config = R"({"faults":{"probe":{"announcedLength":1073741824}}})", .err = tooLong},
      {.name = "UploadReplyAnnouncingOneGib",
       .config = R"({"faults":{"upload":{"announcedLength":1073741824}}})", .err = tooLong,
       .playerHasPackage = true},
      {.name = "EndlessChunkedProbeReply",
       .config = R"({"faults":{"probe":{"endlessChunked":true}}})", .err = tooLong},
      {.name = "EndlessChunkedUploadReply",
       .config = R"({"faults":{"upload":{"endlessChunked":true}}})", .err = tooLong,
       .playerHasPackage = true},
      // Nothing listens at 127.0.0.3: a client that followed the redirection
      // would report it unreachable.
      {.name = "ProbeRedirectedToAnotherHost",
       .config =
           R"({"faults":{"probe":{"status":302,"location":"http://127.0.0.3/plugin_install"}}})",
       .err = "\nThe Roku did not ask for a password. Is developer mode on, and is this the Roku's "
              "address?\n"},
  };
}

class PlayerFaults : public testing::TestWithParam<PlayerFault> {};

TEST_P(PlayerFaults, EndWithTheSentenceOfTheirKind) {
  REQUIRE_PRIVATE_NETWORK();
  const PlayerFault& c = GetParam();
  Players players({{kIp, {"--no-ssdp", "--config", c.config}}});
  ASSERT_TRUE(players.ready());
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = runProgram(installer(kInstallZip));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.status, 1);
  expectNoSuccessReported(run.out);
  // No fault here calls for any of the program's waits.
  EXPECT_LT(seconds, 15.0);
  EXPECT_LT(installersPeakKb(), peakLimitKb());
  const auto state = simControl(kIp, "/state").as_object();
  EXPECT_EQ(state.at("launches").as_int64(), 0);
  if (!c.playerHasPackage) {
    EXPECT_TRUE(state.at("installedPackageMd5").is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(Install, PlayerFaults, testing::ValuesIn(playerFaults()),
                         [](const testing::TestParamInfo<PlayerFault>& info) {
                           return info.param.name;
                         });

// --- A console that floods.

// Lines of `text`, without their line feeds.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A refused install while the console prints lines without end (hundreds of
// megabytes within the console wait): the program still ends soon after its
// 2-second console wait, with the refusal, at most twelve chosen lines of
// bounded length and nothing launched; the flood neither keeps it busy nor
// makes it hold what it read.
TEST(ConsoleFlood, RefusedInstallEndsAfterTheConsoleWaitWithBoundedDetails) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({{kIp, {"--no-ssdp", "--outcome", "refused", "--config", R"({"consoleFlood":true})"}}});
  ASSERT_TRUE(players.ready());
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = runProgram(installer(kInstallZip, 30s));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  expectNoSuccessReported(run.out);
  const std::string head = kBanner + kInstalling +
                           "The Roku refused the channel file.\n"
                           "Install Failure: Compilation Failed.\n"
                           "This channel file has a fault; ask whoever gave it to you for a new "
                           "one, and send them the lines below.\n"
                           "\nWhat the Roku printed:\n";
  ASSERT_EQ(run.out.substr(0, head.size()), head) << run.out.substr(0, 2000);
  const std::vector<std::string> details = linesOf(run.out.substr(head.size()));
  EXPECT_GE(details.size(), 1u);
  EXPECT_LE(details.size(), 12u) << run.out.substr(0, 4000);
  for (const std::string& line : details) {
    EXPECT_LE(line.size(), 223u);
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
  }
  // The console wait is 2 seconds. Holding and sifting everything the flood
  // printed took several seconds more and hundreds of megabytes.
  EXPECT_LT(seconds, 6.0);
  EXPECT_LT(installersPeakKb(), peakLimitKb()) << "kilobytes at most in the installer";
  expectNothingInstalled(kIp);
}

// --- Device information without end.

// The player found by the search answers its device information with a
// chunked body that never ends: the program stops reading at 1 MiB, lists the
// player by its address alone, and the install goes on.
TEST(EndlessDeviceInformation, ThePlayerIsListedByItsAddressAndTheInstallGoesOn) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({{kIp, {"--config", R"({"faults":{"deviceInfo":{"endlessChunked":true}}})"}}});
  ASSERT_TRUE(players.ready());
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = runProgram(installer({"--cli", "--password", "1234", "--no-launch",
                                               "--zip", SAMPLE_CHANNEL_ZIP}));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kBanner + "Looking for Rokus on your network...\nFound " + kIp + "\n" +
                         kInstalling + "Installed.\n" +
                         "\nDone. Next: open VelvetCast on the Roku and connect your provider (choose "
                         "to sign in, then sign in with your provider account).\n");
  EXPECT_EQ(run.status, 0);
  // The 3-second search, then no wait on the endless reply.
  EXPECT_LT(seconds, 10.0);
  EXPECT_LT(installersPeakKb(), peakLimitKb());
}

// --- An SSDP flood.

// Two players answer every search with thousands of datagrams: repeats, junk,
// answers without a usable Location, one of 60000 bytes. Each player is
// listed once, nothing else is, and the install goes on as usual.
TEST(SsdpFlood, ThePlayersAreListedOnceEachAndTheInstallGoesOn) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({{kIp, {"--config", R"({"ssdpFlood":3000})"}},
                   {"127.0.0.3",
                    {"--name", "Bedroom", "--model", "Roku Express", "--outcome", "identical",
                     "--config", R"({"ssdpFlood":3000})"}}});
  ASSERT_TRUE(players.ready());
  ProgramSpec spec = installer({"--cli", "--password", "1234", "--no-launch", "--zip",
                                SAMPLE_CHANNEL_ZIP});
  spec.input = "2\n";
  const ProgramRun run = runProgram(spec);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kBanner + "Looking for Rokus on your network...\n"
                               "  1. Living Room (Roku Ultra) 127.0.0.2\n"
                               "  2. Bedroom (Roku Express) 127.0.0.3\n"
                               "Which one? (number, several like 1,3, or all) " +
                         kInstalling + "The Roku already has exactly this version.\n" +
                         "\nDone. Next: open VelvetCast on the Roku and connect your provider (choose "
                         "to sign in, then sign in with your provider account).\n");
  EXPECT_EQ(run.status, 0);
  // Both players were asked; only the chosen one got the package.
  EXPECT_GE(simControl(kIp, "/state").at("records").as_int64(), 1);
  EXPECT_EQ(uploadsSeen(kIp), 0u);
  EXPECT_EQ(uploadsSeen("127.0.0.3"), 1u);
}

// --- A release server that closes during the body.

// The build's release feed host served by nginx on 127.0.0.21 over HTTPS, with
// a certificate from a CA made for this test and trusted (through
// SSL_CERT_FILE) by this process and the programs it starts.
// /cut/app-roku.zip, and the feed itself when none is given, are passed to an
// upstream on 127.0.0.5:8060 (a roku_sim whose device description reply
// closes after half its body), so their replies end early.
class ReleaseServer {
 public:
  // Gives an empty text when the server runs, else what went wrong.
  std::string start(const std::optional<std::string>& feed) {
    const std::string feedUrl = roku::releaseFeedUrl();
    const auto url = boost::urls::parse_uri(feedUrl);
    if (!url) return "the release feed URL does not parse";
    host_ = std::string(url->host());
    const std::string& d = dir_.path();
    if (std::string failed = makeTestCertificates(d, host_, "fault test CA"); !failed.empty()) {
      return "openssl " + failed;
    }
    for (const char* sub : {"/www", "/temp", "/no-certs"}) std::filesystem::create_directories(d + sub);
    if (feed) dir_.write("www/releases.json", replaceAll(*feed, "BASE", "https://" + host_));
    const std::string cut = "{ proxy_pass http://127.0.0.5:8060/; }";
    // /slow/ pays its files out a little at a time: a download under way.
    std::string locations = "    location = /cut/app-roku.zip " + cut + "\n" +
                            "    location /slow/ { limit_rate 256k; }\n";
    if (!feed) locations += "    location = /releases.json " + cut + "\n";
    dir_.write("nginx.conf",
               replaceAll(replaceAll(testing_support::nginxConfigHead() + R"(  server {
    listen 127.0.0.21:443 ssl;
    ssl_certificate DIR/server.pem;
    ssl_certificate_key DIR/server.key;
LOCATIONS  }
}
)",
                                                   "DIR", d),
                                        "LOCATIONS", locations));
    testing_support::useHostsFile("127.0.0.1 localhost\n127.0.0.21 " + host_ + "\n");
    ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (d + "/no-certs").c_str(), 1);

    return nginx_.start(d, {"127.0.0.21"});
  }

  std::string errorLog() const { return readFile(dir_.path() + "/error.log"); }

  // Serves `bytes` at /NAME.
  void serve(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir_.path() + "/www/" + name).parent_path());
    dir_.write("www/" + name, bytes);
  }

 private:
  TempDir dir_;
  std::string host_;
  testing_support::NginxProcess nginx_;
};

// A reply that breaks off is a broken reply, whoever sent it.
const std::string kBrokenOff =
    "\nThe network stopped: the connection closed before the reply was complete\n" + kStoppedStep;

struct ReleaseFault {
  std::string name;
  // /releases.json, BASE standing for https://FEEDHOST; none: the feed breaks.
  std::optional<std::string> feed;
  std::string err;
};

void PrintTo(const ReleaseFault& c, std::ostream* os) { *os << c.name; }

class ReleaseFaults : public testing::TestWithParam<ReleaseFault> {};

TEST_P(ReleaseFaults, EndWithTheSentenceOfTheirKindAndUploadNothing) {
  REQUIRE_PRIVATE_NETWORK();
  const ReleaseFault& c = GetParam();
  ReleaseServer server;
  ASSERT_EQ(server.start(c.feed), "");
  Players players({{kIp, {"--no-ssdp"}},
                   {"127.0.0.5",
                    {"--no-ssdp", "--config",
                     R"({"faults":{"deviceDescription":{"closeMidBody":true}}})"}}});
  ASSERT_TRUE(players.ready());
  TempDir tmp;
  ProgramSpec spec = installer({"--ip", kIp, "--password", "1234"});
  spec.env.emplace_back("TMPDIR", tmp.path());
  const ProgramRun run = runProgram(spec);

  EXPECT_FALSE(run.timedOut);
  // What had come of the package is gone with the program's private folder.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_EQ(run.err, c.err) << server.errorLog();
  EXPECT_EQ(run.out, kBanner + kDownloading);
  EXPECT_EQ(run.status, 1);
  expectNoSuccessReported(run.out);
  EXPECT_EQ(uploadsSeen(kIp), 0u);
  expectNothingInstalled(kIp);
  // The upstream was asked, so the reply really broke off in the middle.
  EXPECT_EQ(simControl("127.0.0.5", "/records").as_array().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Download, ReleaseFaults,
    testing::Values(
        ReleaseFault{.name = "FeedClosedInTheMiddleOfTheBody", .feed = std::nullopt,
                     .err = kBrokenOff},
        ReleaseFault{
            .name = "PackageClosedInTheMiddleOfTheBody",
            .feed = R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/cut/app-roku.zip"}]}])",
            .err = kBrokenOff}),
    [](const testing::TestParamInfo<ReleaseFault>& info) { return info.param.name; });

// Ctrl+C while the package comes: the part of it written so far goes with
// the program's private folder.
TEST(DownloadInterrupted, ByCtrlCLeavesNoFileBehind) {
  REQUIRE_PRIVATE_NETWORK();
  ReleaseServer server;
  ASSERT_EQ(server.start(std::string(
                R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/slow/app-roku.zip"}]}])")),
            "");
  // At 256 KiB a second, 8 MiB take half a minute.
  server.serve("slow/app-roku.zip", std::string(std::size_t{8} << 20, 'x'));
  Players players({{kIp, {"--no-ssdp"}}});
  ASSERT_TRUE(players.ready());
  TempDir tmp;
  TempDir state;
  testing_support::PtySession session(
      {.program = ROKU_INSTALLER_BIN,
       .args = {"--ip", kIp, "--password", "1234"},
       .env = {{"TMPDIR", tmp.path()}, {"XDG_STATE_HOME", state.path()}}});
  ASSERT_TRUE(session.waitFor("Downloading", 30s)) << session.transcript();
  // The package's file is there, growing, before Ctrl+C.
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
  };
  for (int i = 0; i < 100 && files().empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(files().size(), 1u) << session.transcript();
  EXPECT_TRUE(files().front().starts_with("download-")) << files().front();
  session.write("\x03");
  EXPECT_EQ(session.wait(10s), 128 + SIGINT) << session.transcript();
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
