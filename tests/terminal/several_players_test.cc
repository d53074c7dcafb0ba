// Terminal mode on several players end to end: the built roku_installer
// against three simulated players (roku_sim) in the test's own private
// network, one of which refuses the channel. Which players a choice or the
// command line picks, each player's lines, the summary and the status; the
// document of --json, read back with a JSON parser; the release downloaded
// once for all, counted at the feed's server.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "roku/package/release_download.h"
#include "support/installer_run.h"
#include "support/installer_under_test.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/release_server.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"
#include "support/text_files.h"

namespace {

using testing_support::Player;
using testing_support::Players;
using testing_support::ProgramRun;
using testing_support::installerRun;
using testing_support::ProgramSpec;
using testing_support::replaceAll;
using testing_support::TempDir;

const Player kLivingRoom{"127.0.0.2", {"--serial", "YN00AA000002"}};
// Takes the password, then cannot unpack what it receives.
const Player kBedroom{"127.0.0.3",
                      {"--name", "Bedroom", "--model", "Roku Express", "--serial", "YN00AA000003",
                       "--outcome", "refused", "--failure-message",
                       "Install Failure: Unzip failed.", "--config",
                       R"({"consoleFailureLines":["Unzip failed: archive damaged"]})"}};
const Player kKitchen{"127.0.0.4",
                      {"--name", "Kitchen", "--model", "Roku Streaming Stick", "--serial",
                       "YN00AA000004"}};
const std::vector<Player> kThree = {kLivingRoom, kBedroom, kKitchen};

const std::string kLiving = "Living Room (Roku Ultra) 127.0.0.2";
const std::string kBed = "Bedroom (Roku Express) 127.0.0.3";
const std::string kKitch = "Kitchen (Roku Streaming Stick) 127.0.0.4";

const std::string kBanner = "VelvetCast Roku installer\n\n";
const std::string kListed = "Looking for Rokus on your network...\n  1. " + kLiving + "\n  2. " +
                            kBed + "\n  3. " + kKitch +
                            "\nWhich one? (number, several like 1,3, or all) ";
const std::string kDone =
    "\nDone. Next: open VelvetCast on the Roku and connect your provider (choose to sign in, "
    "then sign in with your provider account).\n";

// A player's part when it takes the channel (NAME: before each line).
std::string installs(const std::string& name, const std::string& package = SAMPLE_CHANNEL_ZIP) {
  return name + ": VelvetCast is not on this Roku yet. Installing 1.0.1.\n" + name +
         ": Installing " + package + " ...\n" + name + ": Installed.\n";
}

std::string bedroomRefuses(const std::string& package = SAMPLE_CHANNEL_ZIP) {
  return "Bedroom: VelvetCast is not on this Roku yet. Installing 1.0.1.\n"
         "Bedroom: Installing " + package + " ...\n"
         "Bedroom: The Roku could not unpack the channel file. It is damaged or not a complete "
         "zip file.\n"
         "Bedroom: Download or copy the channel file again, then try again.\n"
         "\nBedroom: What the Roku printed:\nBedroom: Unzip failed: archive damaged\n";
}

const std::string kBedroomRefused = kBed + ": refused (the Roku could not unpack the channel file)";

int uploadCount(const std::string& address) {
  const auto records = testing_support::simControl(address, "/records").as_array();
  return static_cast<int>(std::count_if(records.begin(), records.end(), [](const auto& r) {
    const auto& o = r.as_object();
    return o.at("method") == "POST" && o.at("path") == "/plugin_install";
  }));
}

// A value of the document as text: a string's own, else its JSON.
std::string str(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

// The last lines of `text`, as many as `count`.
std::vector<std::string> lastLines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

struct Picking {
  std::string name;
  std::vector<Player> players = kThree;
  std::vector<std::string> args;
  std::string input{};
  // The summary, the run's last lines.
  std::vector<std::string> summary;
  int status;
  // Uploads each of the three players received.
  std::vector<int> uploads;
};

void PrintTo(const Picking& p, std::ostream* os) { *os << p.name; }

std::vector<std::string> withZip(std::vector<std::string> args) {
  args.insert(args.end(), {"--password", "1234", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP});
  return args;
}

std::vector<Picking> pickings() {
  const std::vector<std::string> allThree = {kLiving + ": installed", kBedroomRefused,
                                             kKitch + ": installed"};
  return {
      {.name = "AllOfTheList", .args = withZip({"--cli"}), .input = "all\n",
       .summary = allThree, .status = 1, .uploads = {1, 1, 1}},
      {.name = "OneAndThreeOfTheList", .args = withZip({"--cli"}), .input = "1,3\n",
       .summary = {kLiving + ": installed", kKitch + ": installed"}, .status = 0,
       .uploads = {1, 0, 1}},
      {.name = "RepeatedIp",
       .args = withZip({"--ip", "127.0.0.2", "--ip", "127.0.0.3", "--ip", "127.0.0.4"}),
       .summary = allThree, .status = 1, .uploads = {1, 1, 1}},
      {.name = "CommaList", .args = withZip({"--ip", "127.0.0.4, 127.0.0.2"}),
       .summary = {kKitch + ": installed", kLiving + ": installed"}, .status = 0,
       .uploads = {1, 0, 1}},
      // Nothing answers at the second address; the others go on.
      {.name = "APlayerThatIsOffDoesNotStopTheOthers",
       .args = withZip({"--ip", "127.0.0.2,127.0.0.9,127.0.0.4"}),
       .summary = {kLiving + ": installed", "127.0.0.9: failed (nothing answers at 127.0.0.9)",
                   kKitch + ": installed"},
       .status = 1, .uploads = {1, 0, 1}},
      // Developer mode off on the second, and the user does not turn it on.
      {.name = "DeveloperModeOffOnOneDoesNotStopTheOthers",
       .players = {kLivingRoom,
                   {"127.0.0.3", {"--name", "Bedroom", "--model", "Roku Express",
                                  "--developer-mode", "off"}},
                   kKitchen},
       .args = withZip({"--cli"}), .input = "all\nn\n\n",
       .summary = {kLiving + ": installed",
                   kBed + ": failed (the Roku's installer still does not answer)",
                   kKitch + ": installed"},
       .status = 1, .uploads = {1, 0, 1}},
  };
}

class SeveralPlayers : public testing::TestWithParam<Picking> {};

TEST_P(SeveralPlayers, EachPickedPlayerInListOrderThenTheSummary) {
  REQUIRE_PRIVATE_NETWORK();
  const Picking& p = GetParam();
  Players players(p.players);
  ASSERT_TRUE(players.ready());
  const ProgramRun run = testing_support::runProgram(installerRun(p.args, p.input));

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, p.status);
  EXPECT_EQ(lastLines(run.out, p.summary.size() + 1), [&] {
    auto lines = p.summary;
    lines.insert(lines.begin(), "");
    return lines;
  }()) << run.out;
  for (std::size_t i = 0; i < p.uploads.size(); ++i) {
    EXPECT_EQ(uploadCount(p.players[i].address), p.uploads[i]) << p.players[i].address;
  }
}

INSTANTIATE_TEST_SUITE_P(Picked, SeveralPlayers, testing::ValuesIn(pickings()),
                         [](const testing::TestParamInfo<Picking>& info) {
                           return info.param.name;
                         });

// The whole of an "all" run: each player's lines begin with its name, the
// refusal is that player's alone, the closing line, then the summary.
TEST(SeveralPlayersDialogue, AllInFull) {
  REQUIRE_PRIVATE_NETWORK();
  Players players(kThree);
  ASSERT_TRUE(players.ready());
  const ProgramRun run = testing_support::runProgram(installerRun(withZip({"--cli"}), "all\n"));
  EXPECT_EQ(run.out, kBanner + kListed + installs("Living Room") + bedroomRefuses() +
                         installs("Kitchen") + kDone + "\n" + kLiving + ": installed\n" +
                         kBedroomRefused + "\n" + kKitch + ": installed\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

// Without a password on the command line each player's is asked for; Enter
// takes the one the previous player's installer took; a refused one is asked
// for again, for that player only.
TEST(SeveralPlayersDialogue, APasswordForEachPlayer) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({kLivingRoom, {"127.0.0.4", {"--name", "Kitchen", "--model",
                                               "Roku Streaming Stick", "--password", "another"}}});
  ASSERT_TRUE(players.ready());
  const ProgramRun run = testing_support::runProgram(installerRun(
      {"--ip", "127.0.0.2,127.0.0.4", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP},
      "1234\n\nanother\n"));
  const std::string fresh = ": VelvetCast is not on this Roku yet. Installing 1.0.1.\n";
  const std::string installing = std::string(": Installing ") + SAMPLE_CHANNEL_ZIP + " ...\n";
  EXPECT_EQ(run.out,
            kBanner + "Living Room" + fresh + "Developer password of Living Room: \n" +
                "Living Room" + installing + "Living Room: Installed.\n" + "Kitchen" + fresh +
                "Developer password of Kitchen (Enter for the same as Living Room): \n"
                "Kitchen: The Roku refused the password. It is the one you chose on the TV when "
                "you turned developer mode on.\n"
                "Developer password of Kitchen: \n" +
                "Kitchen" + installing + "Kitchen: Installed.\n" + kDone + "\n" + kLiving +
                ": installed\n" + kKitch + ": installed\n");
  EXPECT_EQ(run.status, 0);
}

// --json: standard output is the document and nothing else, the dialogue
// goes to standard error; the outcomes, hosts, serial numbers and labels.
TEST(SeveralPlayersJson, TheDocumentAloneOnStandardOutput) {
  REQUIRE_PRIVATE_NETWORK();
  Players players(kThree);
  ASSERT_TRUE(players.ready());
  TempDir dir;
  const std::string passwordFile = dir.write("password", "1234\n");
  std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write);
  const ProgramRun run = testing_support::runProgram(
      installerRun({"--ip", "127.0.0.2", "--ip", "127.0.0.3", "--ip", "127.0.0.4",
                    "--password-file", passwordFile, "--zip", SAMPLE_CHANNEL_ZIP, "--json"}));

  EXPECT_EQ(run.status, 1);
  boost::system::error_code ec;
  // The whole of standard output parses as one document.
  const boost::json::value doc = boost::json::parse(run.out, ec);
  ASSERT_FALSE(ec) << run.out;
  EXPECT_TRUE(run.out.ends_with("}\n"));
  EXPECT_EQ(str(doc.at("package").at("name")),
            std::filesystem::path(SAMPLE_CHANNEL_ZIP).filename().string());
  EXPECT_EQ(str(doc.at("package").at("version")), "1.0.1");
  struct Expected {
    const char* host;
    const char* serial;
    std::string label;
    const char* outcome;
    std::string message;
  };
  const std::vector<Expected> expected = {
      {"127.0.0.2", "YN00AA000002", kLiving, "installed", "Installed."},
      {"127.0.0.3", "YN00AA000003", kBed, "refused",
       "The Roku could not unpack the channel file. It is damaged or not a complete zip file."},
      {"127.0.0.4", "YN00AA000004", kKitch, "installed", "Installed."},
  };
  const auto& list = doc.at("players").as_array();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].host);
    EXPECT_EQ(str(list[i].at("host")), expected[i].host);
    EXPECT_EQ(str(list[i].at("serial")), expected[i].serial);
    EXPECT_EQ(str(list[i].at("label")), expected[i].label);
    EXPECT_EQ(str(list[i].at("outcome")), expected[i].outcome);
    EXPECT_EQ(str(list[i].at("message")), expected[i].message);
  }
  EXPECT_EQ(str(list[0].at("details")), "");
  EXPECT_EQ(str(list[1].at("details")), "Unzip failed: archive damaged");
  // The lines went to standard error, the summary last.
  EXPECT_NE(run.err.find("Living Room: Installed.\n"), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n" + kBedroomRefused + "\n" + kKitch + ": installed\n"))
      << run.err;
}

// With one player --json changes where the lines go, not what they say.
TEST(SeveralPlayersJson, OnePlayerTodaysLinesOnStandardError) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({kLivingRoom});
  ASSERT_TRUE(players.ready());
  const std::vector<std::string> args = {"--ip", "127.0.0.2", "--password", "1234", "--no-launch",
                                         "--zip", SAMPLE_CHANNEL_ZIP};
  const ProgramRun plain = testing_support::runProgram(installerRun(args));
  std::vector<std::string> withJson = args;
  withJson.push_back("--json");
  // The player already has the channel now: a new one for the second run.
  testing_support::simControl("127.0.0.2", "/reset", "POST");
  const ProgramRun json = testing_support::runProgram(installerRun(withJson));

  EXPECT_EQ(json.err, plain.out + plain.err);
  EXPECT_EQ(json.status, plain.status);
  EXPECT_EQ(json.status, 0);
  const boost::json::value doc = boost::json::parse(json.out);
  ASSERT_EQ(doc.at("players").as_array().size(), 1u);
  EXPECT_EQ(str(doc.at("players").at(0).at("outcome")), "installed");
  EXPECT_EQ(str(doc.at("players").at(0).at("host")), "127.0.0.2");
}

// A run that ends on a failure still writes its document: here the address
// is missing, no player was tried.
TEST(SeveralPlayersJson, ARunThatFailsStillWritesItsDocument) {
  REQUIRE_PRIVATE_NETWORK();
  const ProgramRun run =
      testing_support::runProgram(installerRun({"--ip", "127.0.0.9", "--password", "1", "--json"}));
  EXPECT_EQ(run.status, 1);
  const boost::json::value doc = boost::json::parse(run.out);
  EXPECT_TRUE(doc.at("package").is_null());
  ASSERT_EQ(doc.at("players").as_array().size(), 1u);
  EXPECT_EQ(str(doc.at("players").at(0).at("outcome")), "failed");
  EXPECT_EQ(str(doc.at("players").at(0).at("message")),
            "Nothing answers at 127.0.0.9. Check the address on the Roku (Settings > Network > "
            "About) and that both are on the same network.");
  EXPECT_EQ(run.err, "VelvetCast Roku installer\n\n\nNothing answers at 127.0.0.9. Check the "
                     "address on the Roku (Settings > Network > About) and that both are on the "
                     "same network.\n");
}

// The newest release for three players: the feed and the package each
// fetched once, said once, and the same package on every player.
TEST(SeveralPlayersDownload, OneDownloadForThreePlayers) {
  REQUIRE_PRIVATE_NETWORK();
  const std::string host = boost::urls::parse_uri(roku::releaseFeedUrl()).value().host();
  const std::string asset = "velvetcast-1.0.1-roku.zip";
  testing_support::ReleaseServer feed;
  ASSERT_EQ(feed.start(host, asset, "v1.0.1", testing_support::readFile(SAMPLE_CHANNEL_ZIP)), "");
  testing_support::useHostsFile("127.0.0.1 localhost\n" + feed.hostsLine());
  Players players(kThree);
  ASSERT_TRUE(players.ready());

  const ProgramRun run = testing_support::runProgram(installerRun(
      {"--ip", "127.0.0.2,127.0.0.3,127.0.0.4", "--password", "1234", "--no-launch"}));

  EXPECT_EQ(feed.requests("/releases.json"), 1);
  EXPECT_EQ(feed.requests("/files/" + asset), 1);
  const std::string shown = asset + " (v1.0.1)";
  EXPECT_EQ(run.out, kBanner + "Downloading the newest VelvetCast channel...\n" +
                         installs("Living Room", shown) + bedroomRefuses(shown) +
                         installs("Kitchen", shown) + kDone + "\n" + kLiving + ": installed\n" +
                         kBedroomRefused + "\n" + kKitch + ": installed\n");
  EXPECT_EQ(run.status, 1);
  const std::string sent = testing_support::readFile(SAMPLE_CHANNEL_ZIP);
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    EXPECT_EQ(testing_support::lastUploadedFile(address), sent) << address;
  }
}

}  // namespace
