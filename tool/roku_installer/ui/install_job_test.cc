// The install job through the HTTP interface, against the simulated player.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/serialize.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "roku/package/local_package.h"
#include "roku/package/release_download.h"
#include "roku/package/testing_package.h"
#include "roku_sim/digest_check.h"
#include "roku_sim/simulated_player.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"
#include "ui/installer_ui.h"
#include "ui/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing_support::Reply;
using testing_support::RunningUi;
using testing_support::simClient;

const platform::Bytes kPackage = ::testing_support::channelZip();
const std::string kFetch = R"({"label":"Download the newest VelvetCast channel",)";
const std::string kSend = R"({"label":"Send it to the Roku",)";
const std::string kLaunch = R"({"label":"Start VelvetCast",)";
const std::string kFetched = kFetch + R"j("state":"done","note":"velvetcast-1.2.0-roku.zip (v1.2.0)"})j";
// The status's version keys before the job compared the versions, and after
// it did for the test channel (1.0.1) on a player that never had it.
const std::string kNoVersions =
    R"(,"declined":false,"passwordRefused":false,"installed":null,"package":null,)"
    R"("versions":null,"button":"Install","confirm":false})";
const std::string kFirstInstall =
    R"(,"declined":false,"passwordRefused":false,"installed":null,"package":{"version":"1.0.1"},)"
    R"("versions":"VelvetCast is not on this Roku yet. Installing 1.0.1.","button":"Install",)"
    R"("confirm":false})";

platform::Task<roku::ChannelPackage> releasePackage() {
  co_return roku::testPackage(kPackage, "velvetcast-1.2.0-roku.zip", "v1.2.0");
}

platform::Task<roku::ChannelPackage> unreachableFeed() {
  throw roku::DownloadUnreachable("host not found");
  co_return roku::ChannelPackage{};
}

// The feed's failure after a while, as a lookup that fails takes one.
platform::Task<roku::ChannelPackage> unreachableFeedLater() {
  co_await platform::sleep(50ms);
  throw roku::DownloadUnreachable("host not found");
}

platform::Task<roku::ChannelPackage> packageAfter(platform::Signal& release) {
  co_await release.wait();
  co_return roku::testPackage(kPackage, "velvetcast-1.2.0-roku.zip", "v1.2.0");
}

// Tells of 2 of 5 bytes, then waits for `release`.
platform::Task<roku::ChannelPackage> packageMoving(roku::TransferProgress progress,
                                                  platform::Signal& release) {
  progress(2, 5);
  co_await release.wait();
  co_return roku::testPackage(kPackage, "velvetcast-1.2.0-roku.zip", "v1.2.0");
}

platform::Task<std::vector<std::string>> noHosts(platform::Duration) {
  co_return std::vector<std::string>{};
}

std::string text(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

class InstallJob : public testing::Test {
 protected:
  InstallJob() {
    // A successful install remembers the player: in this test's own folder.
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    player.start();
  }
  ~InstallJob() override {
    for (auto& other : others) other->stop();
    player.stop();
    ::unsetenv("XDG_STATE_HOME");
  }

  // The players.json text, or empty when there is none.
  std::string rememberedText() const {
    try {
      return platform::readFile(state.path() + "/roku_installer/players.json");
    } catch (const platform::FileSystemError&) {
      return {};
    }
  }

  void startUi(bool launch,
               PackageSource source = [](roku::TransferProgress) { return releasePackage(); },
               bool packageIsFile = false) {
    auto installer = std::make_unique<InstallerUi>(std::move(source), launch);
    installer->packageIsFile = packageIsFile;
    installer->discover = noHosts;
    installer->newClient = [this](const std::string& host) {
      // The player at that address: the fixture's, or one added.
      auto client = simClient(host, player, others);
      clients.made.push_back(client);
      return client;
    };
    running.emplace(std::move(installer));
    running->start();
  }

  Reply install(const std::string& password = "1234", bool again = false) {
    return running->api("/api/install",
                        R"({"host":"http://)" + player.address() + R"(/","password":")" +
                            password + R"(")" + (again ? R"(,"again":true)" : "") + "}");
  }

  std::string status() { return running->api("/api/status", std::nullopt).body; }

  // A channel file sent as the page sends one picked by the user; without a
  // name, the page's way back to the installer's own package.
  Reply pick(const std::optional<std::string>& name, const std::string& bytes,
             const std::string& method = "POST") {
    testing_support::Call call;
    call.method = method;
    call.target = name ? "/api/package?name=" + *name : "/api/package";
    call.body = bytes;
    call.headers = {{"host", running->hostHeader()},
                    {"x-token", running->token()},
                    {"content-type", "application/zip"}};
    return running->call(std::move(call));
  }

  // Polls the status, as the page does, until the job is no longer running.
  std::string finalStatus() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::string now = status();
      if (now.find(R"("state":"running")") == std::string::npos) return now;
      if (std::chrono::steady_clock::now() > deadline) return "still running: " + now;
      platform::run(platform::sleep(20ms));
    }
  }

  std::size_t count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : player.records()) n += r.method == method && r.path == path ? 1 : 0;
    return n;
  }

  // Another player, on a loopback address of its own (127.0.0.N).
  sim::SimulatedPlayer& addPlayer(int n) {
    auto options = sim::SimulatedPlayer::Options::forTests();
    options.address = "127.0.0." + std::to_string(n);
    others.push_back(std::make_unique<sim::SimulatedPlayer>(options));
    others.back()->start();
    return *others.back();
  }

  // The page's request for several players, each with the password 1234.
  Reply installOn(const std::vector<std::string>& hosts) {
    std::string list;
    for (const auto& h : hosts) {
      list += (list.empty() ? "" : ",") + std::string(R"({"host":")") + h + R"(","password":"1234"})";
    }
    return running->api("/api/install", R"({"players":[)" + list + "]}");
  }

  ::testing_support::TempDir state;
  sim::SimulatedPlayer player{sim::SimulatedPlayer::Options::forTests()};
  std::vector<std::unique_ptr<sim::SimulatedPlayer>> others;
  testing_support::ClientLog clients;
  std::optional<RunningUi> running;
};

TEST_F(InstallJob, InstallsAndStartsTheChannel) {
  startUi(true);
  EXPECT_EQ(install().body, R"({"started":true})");
  EXPECT_EQ(finalStatus(), R"({"state":"done","message":"VelvetCast is on your Roku.","details":"",)"
                           R"("steps":[)" + kFetched + "," + kSend +
                               R"("state":"done","note":"Installed."},)" + kLaunch +
                               R"("state":"done"}])" + kFirstInstall);
  EXPECT_EQ(player.installedPackageMd5(), sim::md5Hex(kPackage));
  EXPECT_EQ(count("POST", "/launch/dev"), 1u);
  EXPECT_EQ(clients.made.size(), 1u);
  EXPECT_TRUE(clients.allClosed());
  // The player is remembered for the next run, without the password.
  EXPECT_EQ(rememberedText(), R"({"players":[{"host":")" + player.address() +
                                  R"(","serialNumber":"X00400VELVET","label":"Living Room )"
                                  R"((Roku Ultra) )" + player.address() +
                                  R"(","name":"Living Room","mac":"02:b7:5f:16:f9:83"}]})"
                                  "\n");
}

TEST_F(InstallJob, WithoutLaunchTwoSteps) {
  startUi(false);
  EXPECT_EQ(install().body, R"({"started":true})");
  EXPECT_EQ(finalStatus(), R"({"state":"done","message":"VelvetCast is on your Roku.","details":"",)"
                           R"("steps":[)" + kFetched + "," + kSend +
                               R"("state":"done","note":"Installed."}])" + kFirstInstall);
  EXPECT_EQ(count("POST", "/launch/dev"), 0u);
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(InstallJob, IdenticalCountsAsSuccess) {
  player.config().outcome = sim::Outcome::identical;
  startUi(true);
  install();
  EXPECT_EQ(finalStatus(), R"({"state":"done","message":"VelvetCast is on your Roku.","details":"",)"
                           R"("steps":[)" + kFetched + "," + kSend +
                               R"("state":"done","note":"The Roku already has exactly this version."},)" +
                               kLaunch + R"("state":"done"}])" + kFirstInstall);
}

TEST_F(InstallJob, RefusedPackageShowsTheConsoleLines) {
  player.config().outcome = sim::Outcome::refused;
  startUi(true);
  install();
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(final.at("state")), "failed");
  const std::string message(final.at("message").as_string());
  EXPECT_FALSE(message.empty());
  const std::string details(final.at("details").as_string());
  EXPECT_NE(details.find("Syntax Error. (compile error &h02)"), std::string::npos) << details;
  const auto& steps = final.at("steps").as_array();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(boost::json::serialize(steps[0]), kFetched);
  EXPECT_EQ(text(steps[1].at("state")), "fail");
  EXPECT_EQ(text(steps[1].at("note")), message);
  // The program's heading over the player's line, and what the user can do
  // with the lines.
  EXPECT_EQ(text(final.at("heading")), "The Roku refused the channel file.");
  EXPECT_NE(message, text(final.at("heading")));
  EXPECT_EQ(text(final.at("nextStep")),
            "This channel file has a fault; ask whoever gave it to you for a new one, and send "
            "them the lines below.");
  // No launch is tried.
  EXPECT_EQ(boost::json::serialize(steps[2]), kLaunch + R"("state":"wait"})");
  EXPECT_EQ(count("POST", "/launch/dev"), 0u);
  EXPECT_TRUE(clients.allClosed());
  EXPECT_EQ(rememberedText(), "");
}

// A file the user gave is not downloaded: its step says what happens to it.
TEST_F(InstallJob, AFileGivenIsCheckedNotDownloaded) {
  const std::string zip = state.write("channel.zip", kPackage);
  startUi(false, roku::localPackage(zip), /*packageIsFile=*/true);
  install();
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(final.at("state")), "done");
  const auto& steps = final.at("steps").as_array();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(boost::json::serialize(steps[0]),
            R"j({"label":"Check the channel file","state":"done","note":"channel.zip (your file)"})j");
}

// A file picked on the page is checked, mended when it has everything inside
// one folder, and sent in place of the release, which is not fetched; going
// back fetches the release again.
TEST_F(InstallJob, AFilePickedOnThePageIsSentInsteadOfTheRelease) {
  int releases = 0;
  startUi(false, [&releases](roku::TransferProgress) {
    ++releases;
    return releasePackage();
  });
  const std::string note =
      "The zip has everything inside the folder velvetcast; sending what is inside it instead.";
  const Reply picked = pick("VelvetCast-main.zip", ::testing_support::faultyPackages().inFolder);
  EXPECT_EQ(picked.status, 200);
  EXPECT_EQ(picked.body, R"({"package":{"name":"VelvetCast-main.zip","version":"1.0.1","note":")" +
                             note + R"("}})");
  // The check speaks of the picked file.
  const auto checked = boost::json::parse(
      running->api("/api/check", R"({"host":")" + player.address() + R"("})").body).as_object();
  EXPECT_EQ(text(checked.at("package")), R"({"version":"1.0.1"})");

  install();
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(final.at("state")), "done") << boost::json::serialize(final);
  EXPECT_EQ(boost::json::serialize(final.at("steps").as_array().at(0)),
            R"({"label":"Check the channel file","state":"done","note":"VelvetCast-main.zip (your file). )" +
                note + R"("})");
  EXPECT_EQ(releases, 0);
  // What the player took (it refuses a zip without manifest at its top) is
  // not the zip as it was sent.
  ASSERT_TRUE(player.installedPackageMd5());
  EXPECT_NE(*player.installedPackageMd5(), sim::md5Hex(::testing_support::faultyPackages().inFolder));

  EXPECT_EQ(pick(std::nullopt, "").body, R"({"package":null})");
  install("1234", /*again=*/true);
  const auto fromRelease = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(boost::json::serialize(fromRelease.at("steps").as_array().at(0)), kFetched);
  EXPECT_EQ(releases, 1);
}

// A picked file that cannot be sent is refused with the sentence that says
// why, naming it as the user knows it; the file picked before it is dropped
// too, so that what the page shows is what the installer sends.
TEST_F(InstallJob, APickedFileThatCannotBeSentIsRefused) {
  startUi(false);
  ASSERT_EQ(pick("good.zip", kPackage).status, 200);
  const auto faulty = ::testing_support::faultyPackages();
  struct Case {
    std::string what;
    std::optional<std::string> name;
    std::string bytes;
    std::string method;
    int status;
    std::string body;  // the whole reply, or with `inBody` a part of it
    bool inBody = false;
  };
  const std::vector<Case> cases = {
      {"not a zip", "notes.txt", "hello", "POST", 400, R"({"error":"notes.txt is not a zip file."})"},
      {"an empty file", "empty.zip", "", "POST", 400, R"({"error":"empty.zip is not a zip file."})"},
      {"no manifest anywhere", "two.zip", faulty.noManifest, "POST", 400, R"({"error":"two.zip )",
       true},
      {"a path and a line break in the name", "..%2F..%2Fetc%2Fx%0A.zip", "hello", "POST", 400,
       "{\"error\":\"x\uFFFD.zip is not a zip file.\"}"},
      {"another method", "good.zip", "", "GET", 405, R"({"error":"method not allowed"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = pick(c.name, c.bytes, c.method);
    EXPECT_EQ(reply.status, c.status);
    if (c.inBody) {
      EXPECT_NE(reply.body.find(c.body), std::string::npos) << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.body);
    }
  }
  install();
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(boost::json::serialize(final.at("steps").as_array().at(0)), kFetched);
}

// A file larger than any channel is refused from its announced length,
// before its bytes are read.
TEST_F(InstallJob, APickedFileOver64MBIsRefusedAtOnce) {
  startUi(false);
  const std::string head = "POST /api/package?name=big.zip HTTP/1.1\r\nhost: " + running->hostHeader() +
                           "\r\nx-token: " + running->token() +
                           "\r\ncontent-length: 67108865\r\nconnection: close\r\n\r\n";
  const Reply reply = testing_support::parseRaw(testing_support::rawExchange(running->port(), head));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body,
            R"({"error":"big.zip is larger than 64 MB, far more than a channel; pick the channel's zip file."})");
}

TEST_F(InstallJob, PackageSourceFails) {
  startUi(true, [](roku::TransferProgress) { return unreachableFeed(); });
  install();
  const std::string sentence =
      "Could not reach the download server (host not found). Check that this computer is online.";
  EXPECT_EQ(finalStatus(), R"({"state":"failed","message":")" + sentence +
                               R"(","details":"","steps":[)" + kFetch +
                               R"("state":"fail","note":")" + sentence + R"("},)" + kSend +
                               R"("state":"wait"},)" + kLaunch + R"("state":"wait"}])" +
                               R"(,"declined":false,"passwordRefused":false,"nextStep":")" +
                               "If you have the channel file, start the installer with --zip FILE "
                               "to install it without the download." +
                               R"(",)" + kNoVersions.substr(kNoVersions.find(R"("installed")")));
  EXPECT_EQ(count("POST", "/plugin_install"), 0u);
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(InstallJob, InstallThatRaises) {
  // The installer's port closes: the upload cannot connect.
  player.setDeveloperMode(false);
  startUi(true);
  install();
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(final.at("state")), "failed");
  EXPECT_EQ(text(final.at("details")), "");
  const std::string message(final.at("message").as_string());
  EXPECT_EQ(message.rfind("Could not reach the Roku (", 0), 0u) << message;
  EXPECT_NE(message.find("). Check the address and that this computer is on the same network."),
            std::string::npos);
  const auto& steps = final.at("steps").as_array();
  EXPECT_EQ(boost::json::serialize(steps[0]), kFetched);
  EXPECT_EQ(text(steps[1].at("state")), "fail");
  EXPECT_EQ(text(steps[1].at("note")), message);
  EXPECT_EQ(boost::json::serialize(steps[2]), kLaunch + R"("state":"wait"})");
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(InstallJob, FailedLaunchStillEndsDone) {
  sim::Fault cut;
  cut.reset = true;
  player.config().faults[sim::Route::launch] = cut;
  startUi(true);
  install();
  EXPECT_EQ(finalStatus(),
            R"({"state":"done","message":"VelvetCast is on the Roku. Open it from the end of the home screen.",)"
            R"("details":"","steps":[)" + kFetched + "," + kSend +
                R"("state":"done","note":"Installed."},)" + kLaunch +
                R"("state":"fail","note":"Open VelvetCast from the end of the Roku's home screen."}])" + kFirstInstall);
  EXPECT_EQ(player.installedPackageMd5(), sim::md5Hex(kPackage));
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(InstallJob, OneJobAtATime) {
  platform::Signal release;
  startUi(true, [&release](roku::TransferProgress) { return packageAfter(release); });
  EXPECT_EQ(install().body, R"({"started":true})");
  // Right after the start, step 1 is under way.
  const std::string running1 = R"({"state":"running","message":"","details":"","steps":[)" + kFetch +
                               R"("state":"run"},)" + kSend + R"("state":"wait"},)" + kLaunch +
                               R"("state":"wait"}])" + kNoVersions;
  EXPECT_EQ(status(), running1);
  // A second request is refused before its password is looked at, and
  // changes nothing.
  EXPECT_EQ(install().body, R"({"started":false,"error":"Already installing."})");
  const Reply empty = install("");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"started":false,"error":"Already installing."})");
  EXPECT_EQ(status(), running1);
  // Checks run beside the job; a file picked meanwhile is refused, since
  // the job may not have read its package yet.
  EXPECT_EQ(running->api("/api/check", R"({"host":")" + player.address() + R"("})").status, 200);
  const Reply picked = pick("channel.zip", kPackage);
  EXPECT_EQ(picked.status, 409);
  EXPECT_EQ(picked.body, R"({"error":"Already installing."})");

  release.complete();
  EXPECT_NE(finalStatus().find(R"("state":"done")"), std::string::npos);
  EXPECT_EQ(clients.made.size(), 2u);
  EXPECT_TRUE(clients.allClosed());
}

TEST_F(InstallJob, ARunningStepThatMovesBytesShowsHowFarTheyHaveCome) {
  platform::Signal release;
  startUi(true,
          [&release](roku::TransferProgress progress) { return packageMoving(progress, release); });
  install();
  // After the step's other keys; the steps not begun have none.
  EXPECT_EQ(status(), R"({"state":"running","message":"","details":"","steps":[)" + kFetch +
                          R"("state":"run","progress":40},)" + kSend + R"("state":"wait"},)" +
                          kLaunch + R"("state":"wait"}])" + kNoVersions);
  release.complete();
  // Finished steps carry none.
  EXPECT_EQ(finalStatus(), R"({"state":"done","message":"VelvetCast is on your Roku.","details":"",)"
                           R"("steps":[)" + kFetched + "," + kSend +
                               R"("state":"done","note":"Installed."},)" + kLaunch +
                               R"("state":"done"}])" + kFirstInstall);
}

// The bar follows the bytes; once the last is out, the step says that the
// player is at work until its answer comes (a second here).
TEST_F(InstallJob, TheUploadsProgressShowsThenThePlayersOwnWork) {
  // 8 MiB, taken in at 4 MiB a second: more than the sockets' buffers hold,
  // so the bar has time to show before the last byte is out.
  player.config().uploadBytesPerSecond = 4 << 20;
  player.config().recordFileBytes = false;
  sim::Fault slowAnswer;
  slowAnswer.delay = 1s;
  player.config().faults[sim::Route::upload] = slowAnswer;
  startUi(false, [](roku::TransferProgress) -> platform::Task<roku::ChannelPackage> {
    auto entries = ::testing_support::channelEntries();
    entries.push_back({"images/big.bin", std::string(8 << 20, 'v')});
    co_return roku::testPackage(::testing_support::zipArchive(entries), "big-roku.zip", "v2");
  });
  install();
  std::vector<std::int64_t> seen;
  bool installingSeen = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const auto now = boost::json::parse(status()).as_object();
    const auto& send = now.at("steps").as_array().at(1).as_object();
    if (const auto* progress = send.if_contains("progress")) {
      EXPECT_EQ(text(send.at("state")), "run");
      EXPECT_FALSE(installingSeen) << "the bar came back";
      seen.push_back(progress->as_int64());
    }
    if (text(send.at("state")) == "run" && send.contains("note")) {
      EXPECT_EQ(text(send.at("note")), "The Roku is installing the channel\u2026");
      EXPECT_FALSE(send.contains("progress"));
      installingSeen = true;
    }
    if (text(now.at("state")) != "running" || std::chrono::steady_clock::now() > deadline) {
      EXPECT_EQ(text(now.at("state")), "done");
      EXPECT_FALSE(send.contains("progress"));
      break;
    }
    platform::run(platform::sleep(20ms));
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(installingSeen);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.front(), 0);
  EXPECT_LE(seen.back(), 100);
}

TEST_F(InstallJob, RefusedRequestsLeaveTheStatusAlone) {
  startUi(true);
  const std::string idle = R"({"state":"idle","message":"","details":"","steps":[])" + kNoVersions;
  const Reply empty = install("");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, R"({"error":"Type the password you chose on the TV."})");
  EXPECT_EQ(status(), idle);
  EXPECT_TRUE(player.records().empty());

  // After a job, a refused request leaves its outcome in place; a new job
  // replaces it.
  install();
  const std::string done = finalStatus();
  EXPECT_EQ(install("").status, 400);
  EXPECT_EQ(running->api("/api/install", R"({"host":"::1","password":"1234"})").status, 400);
  EXPECT_EQ(status(), done);
  // The player holds this version now: only "again" sends it.
  player.config().outcome = sim::Outcome::refused;
  EXPECT_EQ(install("1234", true).body, R"({"started":true})");
  EXPECT_NE(finalStatus().find(R"("state":"failed")"), std::string::npos);
}

// The same version again: without "again" the job stops at the verdict,
// sends nothing and names the button for installing all the same; with it,
// the package goes out.
TEST_F(InstallJob, TheSameVersionWaitsForAgain) {
  startUi(false);
  install();
  ASSERT_NE(finalStatus().find(R"("state":"done")"), std::string::npos);
  ASSERT_EQ(count("POST", "/plugin_install"), 1u);

  install();
  const auto declined = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(declined.at("state")), "done");
  EXPECT_EQ(text(declined.at("message")), "Nothing to do.");
  EXPECT_EQ(declined.at("declined"), true);
  EXPECT_EQ(text(declined.at("installed")), R"({"name":"VelvetCast Test","version":"1.0.1"})");
  EXPECT_EQ(text(declined.at("package")), R"({"version":"1.0.1"})");
  EXPECT_EQ(text(declined.at("versions")), "This Roku already has VelvetCast 1.0.1, the newest.");
  EXPECT_EQ(text(declined.at("button")), "Install again");
  EXPECT_EQ(declined.at("confirm"), true);
  EXPECT_EQ(count("POST", "/plugin_install"), 1u);

  install("1234", true);
  const auto again = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(again.at("state")), "done");
  EXPECT_EQ(again.at("declined"), false);
  EXPECT_EQ(count("POST", "/plugin_install"), 2u);
}

// A wrong password is told before any byte of the package goes out, as a
// refused password (the page shows it under the field).
TEST_F(InstallJob, AWrongPasswordSendsNoPackage) {
  startUi(true);
  install("4321");
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(final.at("state")), "failed");
  EXPECT_EQ(final.at("passwordRefused"), true);
  EXPECT_EQ(text(final.at("message")).rfind("The Roku refused the password.", 0), 0u);
  // It stands at the sending, the step it kept from starting.
  const auto& steps = final.at("steps").as_array();
  EXPECT_EQ(boost::json::serialize(steps[0]), kFetched);
  EXPECT_EQ(text(steps[1].at("state")), "fail");
  // The sentence stands under the password field only: the step just fails.
  EXPECT_FALSE(steps[1].as_object().contains("note"));
  EXPECT_FALSE(final.contains("nextStep"));
  EXPECT_FALSE(final.contains("heading"));
  EXPECT_EQ(count("POST", "/plugin_install"), 0u);
  for (const auto& r : player.records()) EXPECT_FALSE(r.upload.has_value());
  EXPECT_TRUE(clients.allClosed());
}

// Several players in one job: one download for all, each player's own
// outcome in its own entry, and the package kept for the next job.
TEST_F(InstallJob, SeveralPlayersShareOneDownloadAndEndEachTheirOwnWay) {
  sim::SimulatedPlayer& refusing = addPlayer(2);
  refusing.config().outcome = sim::Outcome::refused;
  int fetches = 0;
  startUi(true, [&fetches](roku::TransferProgress) {
    ++fetches;
    return releasePackage();
  });
  EXPECT_EQ(installOn({player.address(), refusing.address()}).body, R"({"started":true})");
  const auto final = boost::json::parse(finalStatus()).as_object();
  // One entry per player, in the order asked, and nothing else.
  ASSERT_EQ(final.size(), 2u) << boost::json::serialize(final);
  EXPECT_EQ(text(final.at("state")), "failed");
  const auto& entries = final.at("players").as_array();
  ASSERT_EQ(entries.size(), 2u);
  const auto& installed = entries[0].as_object();
  const auto& refused = entries[1].as_object();
  EXPECT_EQ(text(installed.at("host")), player.address());
  EXPECT_EQ(text(installed.at("state")), "done");
  EXPECT_EQ(text(installed.at("message")), "VelvetCast is on your Roku.");
  EXPECT_EQ(text(installed.at("versions")), "VelvetCast is not on this Roku yet. Installing 1.0.1.");
  EXPECT_EQ(text(refused.at("host")), refusing.address());
  EXPECT_EQ(text(refused.at("state")), "failed");
  EXPECT_EQ(text(refused.at("heading")), "The Roku refused the channel file.");
  EXPECT_NE(text(refused.at("details")).find("Syntax Error."), std::string::npos);
  // Each block's first step tells of the one package.
  for (const auto& entry : entries) {
    EXPECT_EQ(boost::json::serialize(entry.at("steps").as_array().at(0)), kFetched);
  }
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(player.installedPackageMd5(), sim::md5Hex(kPackage));
  EXPECT_FALSE(refusing.installedPackageMd5());
  EXPECT_EQ(count("POST", "/launch/dev"), 1u);
  EXPECT_EQ(clients.made.size(), 2u);
  EXPECT_TRUE(clients.allClosed());

  // Another job, on the other player alone, installs the package kept.
  refusing.config().outcome = sim::Outcome::installed;
  EXPECT_EQ(installOn({refusing.address()}).body, R"({"started":true})");
  const auto second = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(second.at("state")), "done") << boost::json::serialize(second);
  EXPECT_FALSE(second.contains("players"));
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(refusing.installedPackageMd5(), sim::md5Hex(kPackage));
}

// A failed download is the failure of every player waiting for it, and the
// next job fetches again.
TEST_F(InstallJob, AFailedDownloadFailsEveryPlayerOnce) {
  sim::SimulatedPlayer& second = addPlayer(2);
  int fetches = 0;
  startUi(false, [&fetches](roku::TransferProgress) {
    ++fetches;
    return unreachableFeedLater();
  });
  installOn({player.address(), second.address()});
  const auto final = boost::json::parse(finalStatus()).as_object();
  EXPECT_EQ(text(final.at("state")), "failed");
  for (const auto& entry : final.at("players").as_array()) {
    EXPECT_EQ(text(entry.at("state")), "failed");
    EXPECT_EQ(text(entry.at("message")).rfind("Could not reach the download server", 0), 0u);
  }
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(count("POST", "/plugin_install"), 0u);
  installOn({player.address(), second.address()});
  finalStatus();
  EXPECT_EQ(fetches, 2);
}

// Six players: four install at a time, the others wait their turn; the
// status holds one small entry per player all along.
TEST_F(InstallJob, AtMostFourPlayersInstallAtOnce) {
  std::vector<std::string> hosts{player.address()};
  sim::Fault slowAnswer;
  slowAnswer.delay = 300ms;
  player.config().faults[sim::Route::upload] = slowAnswer;
  for (int n = 2; n <= 6; ++n) {
    auto& other = addPlayer(n);
    other.config().faults[sim::Route::upload] = slowAnswer;
    hosts.push_back(other.address());
  }
  int fetches = 0;
  startUi(false, [&fetches](roku::TransferProgress) {
    ++fetches;
    return releasePackage();
  });
  ASSERT_EQ(installOn(hosts).body, R"({"started":true})");
  std::size_t mostAtOnce = 0;
  std::size_t largest = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    const std::string body = status();
    largest = std::max(largest, body.size());
    const auto now = boost::json::parse(body).as_object();
    const auto& entries = now.at("players").as_array();
    ASSERT_EQ(entries.size(), hosts.size());
    const auto atOnce = std::count_if(entries.begin(), entries.end(), [](const auto& e) {
      return text(e.at("state")) == "running";
    });
    mostAtOnce = std::max(mostAtOnce, static_cast<std::size_t>(atOnce));
    if (text(now.at("state")) != "running" || std::chrono::steady_clock::now() > deadline) {
      EXPECT_EQ(text(now.at("state")), "done");
      break;
    }
    platform::run(platform::sleep(20ms));
  }
  EXPECT_EQ(mostAtOnce, kConcurrentInstalls);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(clients.made.size(), hosts.size());
  EXPECT_TRUE(clients.allClosed());
  EXPECT_EQ(player.installedPackageMd5(), sim::md5Hex(kPackage));
  for (const auto& other : others) EXPECT_EQ(other->installedPackageMd5(), sim::md5Hex(kPackage));
  // The steps and facts of each player, nothing of the package's bytes.
  EXPECT_LT(largest, hosts.size() * 600) << largest;
}

// A request for several players that cannot be served is refused whole,
// before anything is sent, and leaves the status as it was.
TEST_F(InstallJob, ARequestForSeveralPlayersIsRefusedWhole) {
  startUi(true);
  const std::string idle = status();
  const std::string a = R"({"host":"127.0.0.2","password":"1234"})";
  const std::string b = R"({"host":"127.0.0.3","password":"1234"})";
  std::string seventeen;
  for (int n = 10; n < 27; ++n) {
    seventeen += (seventeen.empty() ? "" : ",") + std::string(R"({"host":"127.0.0.)") +
                 std::to_string(n) + R"(","password":"1"})";
  }
  struct Case {
    std::string what;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no player", R"({"players":[]})", "Pick at least one Roku."},
      {"not a list", R"({"players":{"host":"127.0.0.2"}})", "players: expected a list of Rokus"},
      {"a bad address after a good one", R"({"players":[)" + a + R"(,{"host":"::1"}]})",
       "That is not an address. Use something like 192.168.1.40."},
      {"an entry that is no object", R"({"players":[)" + a + R"(,"127.0.0.3"]})",
       "That is not an address. Use something like 192.168.1.40."},
      {"a player without password", R"({"players":[)" + a + R"(,{"host":"127.0.0.3"}]})",
       "Type the password you chose on the TV."},
      {"one player twice", R"({"players":[)" + a + "," + b + R"(,{"host":"http://127.0.0.2/","password":"1"}]})",
       "The same Roku is named twice: 127.0.0.2."},
      {"seventeen players", R"({"players":[)" + seventeen + "]}", "At most 16 Rokus in one go."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = running->api("/api/install", c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"error":")" + c.error + R"("})");
    EXPECT_EQ(status(), idle);
  }
  EXPECT_TRUE(player.records().empty());
}

}  // namespace
}  // namespace ui
