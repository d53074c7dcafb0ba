// Terminal mode end to end: the built roku_installer, run as a user runs it,
// against simulated players (roku_sim) on 127.0.0.x with the player's standard
// ports, in the test's own private network. Answers are piped to standard
// input; standard output, standard error and the status must match exactly.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/zip_names.h"
#include "roku/package/release_download.h"
#include "support/installer_run.h"
#include "support/installer_under_test.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"
#include "support/text_files.h"
#include "support/zip_files.h"

namespace {

using testing_support::Player;
using testing_support::Players;
using testing_support::ProgramRun;
using testing_support::installerRun;
using testing_support::ProgramSpec;
using testing_support::runInPseudoTerminal;
using testing_support::runProgram;
using testing_support::replaceAll;
using testing_support::TempDir;

// U+FFFD, the replacement character, as its three UTF-8 bytes. The tests expect one of these for
// each control character in a player's text: ESC, BEL, DEL and the two-byte C1 control C2 9B each
// turn into one, and the printable characters around them stay.
const std::string kFffd = "\xEF\xBF\xBD";

// What the player at `address` reports about itself (keys, launches, ...).
boost::json::object playerState(const std::string& address) {
  // Asks the simulator's control interface, not the interface the installer uses. The object is
  // returned by value, so a caller can keep it after the reply is gone; a reply that is not a JSON
  // object throws and so fails the test.
  return testing_support::simControl(address, "/state").as_object();
}

// How many uploads (POST /plugin_install) the player at `address` received.
int uploadCount(const std::string& address) {
  // The record list holds requests, not results, so an upload that the player refuses counts as
  // much as one it installs. Method and path must both match.
  const auto records = testing_support::simControl(address, "/records").as_array();
  return static_cast<int>(std::count_if(records.begin(), records.end(), [](const auto& r) {
    const auto& o = r.as_object();
    return o.at("method") == "POST" && o.at("path") == "/plugin_install";
  }));
}

// --- The installer's texts, as the tests expect them.

const std::string kBanner = "VelvetCast Roku installer\n\n";
// Printed when the installer has to search for players. The scenarios that pass --ip do not expect
// it, which shows that a given address skips the search.
const std::string kLooking = "Looking for Rokus on your network...\n";
const std::string kNoneFound =
    "None found. On the Roku: Settings > Network > About shows its address.\n"
    "Roku address (for example 192.168.1.40): ";
// The line feed at the end is printed by the program after the hidden answer, not typed by the
// user. That is why this prompt ends its line here while the other questions do not.
const std::string kPasswordPrompt = "Developer password you chose on the TV: \n";
// The {zip} placeholder has to be replaced before comparing. The scenario table leaves that to
// fill() in the Dialogue test; the separate tests below call replaceAll() with the path they
// passed.
const std::string kInstalling = "Installing {zip} ...\n";
const std::string kInstalled = "Installed.\n";
// Says velvetcast because that is the folder in the {folder} package.
// ZipsMadeTheWaysPeopleMakeThem has other folder names and therefore builds the same sentence
// itself.
const std::string kMended =
    "The zip has everything inside the folder velvetcast; sending what is inside it instead.\n";
// The sample channel on a player that never had it.
const std::string kFresh = "VelvetCast is not on this Roku yet. Installing 1.0.1.\n";
// The sample channel's title, as --installed takes it before a version.
const std::string kSampleAt = "VelvetCast Sample:";
const std::string kSame = "This Roku already has VelvetCast 1.0.1, the newest.\n";
// No line feed at the end: piped answers are not echoed, so whatever the program prints next
// stands on the same line. A "no" gives "Install it again anyway? (y/N) Nothing to do.", which is
// kAskAgain + kNothing.
const std::string kAskAgain = "Install it again anyway? (y/N) ";
const std::string kAskOlder = "Install the older one? (y/N) ";
const std::string kNothing = "Nothing to do.\n";
// Differs from kFresh only in what the installer remembers. In both cases the player holds no
// channel, but here an earlier successful install on that player is on record.
const std::string kNoLonger =
    "VelvetCast is no longer on this Roku (a system update or a reset removes channels added "
    "this way). Installing it again (1.0.1).\n";
// Takes the place of kInstalled when the player reports the package as identical. It counts as
// success: the launch and kDone follow, and the status is 0.
const std::string kIdentical = "The Roku already has exactly this version.\n";
const std::string kStarting = "VelvetCast is starting on the Roku.\n";
// Ends the output of a successful install, with or without a launch before it. The leading line
// feed gives the blank line in front of it.
const std::string kDone =
    "\nDone. Next: open VelvetCast on the Roku and connect your provider (choose to sign in, "
    "then sign in with your provider account).\n";
const std::string kDeveloperModeOff =
    "\nThe Roku's installer is not on, which means developer mode is off.\n"
    "Open the Developer Settings screen on the TV for me? (y/n) ";
// One of three openings for the same instructions: kKeysSent when the player took the key presses,
// kKeysRefused when it did not, kKeysByHand when the user said no. kKeysAndWait follows each of
// them, so a change to the steps belongs there once.
const std::string kKeysSent =
    "Done. If the screen did not appear, do it by hand: on the remote press\n";
const std::string kKeysRefused = "The Roku did not accept that. Do it by hand: on the remote press\n";
const std::string kKeysByHand = "On the remote press\n";
const std::string kKeysAndWait =
    "  Home 3 times, Up 2 times, then Right, Left, Right, Left, Right.\n"
    "Then on the TV: choose \"Enable installer and restart\", accept the licence,\n"
    "choose a password (remember it) and let the Roku restart.\n"
    "\nWhen the Roku is back, press Enter. ";
// Goes to standard error after the single new check that follows "press Enter". The texts expected
// on standard error begin with a line feed, which sets them apart from the dialogue above.
const std::string kStillOff =
    "\nThe Roku's installer still does not answer. Check that developer mode is on and try "
    "again.\n";
const std::string kNoAddress = "\nNo address given.\n";
// Expected on standard output with status 1, so it has no leading line feed. The scenarios get
// this same text from three ages of the player's page and from status 577.
const std::string kUpdateCheckDue =
    "The Roku must check for a software update before it takes a channel. On the Roku open "
    "Settings > System > System update and choose Check now (nothing has to be installed), then "
    "try again.\n";
const std::string kWrongPassword =
    "\nThe Roku refused the password. It is the one you chose on the TV when you turned "
    "developer mode on.\n";
// The same sentence without its leading line feed: this form goes to standard output while another
// try is left, the full form to standard error when there is none. It is built from
// kWrongPassword, so it must stay below it, because constants in one source file are initialised
// from top to bottom.
const std::string kRefusedLine = kWrongPassword.substr(1);
const std::string kRefusedChannel = "The Roku refused the channel file.\n";
const std::string kFaultWithLines =
    "This channel file has a fault; ask whoever gave it to you for a new one, and send them the "
    "lines below.\n";
// The same question that ends kThreeListed, on its own for a scenario whose list of players is
// different.
const std::string kWhichOnes = "Which one? (number, several like 1,3, or all) ";
const std::string kThreeListed =
    "  1. Living Room (Roku Ultra) 127.0.0.2\n"
    "  2. Bedroom (Roku Express) 127.0.0.3\n"
    "  3. Kitchen (Roku Streaming Stick) 127.0.0.4\n"
    "Which one? (number, several like 1,3, or all) ";

// No flags, so this player shows the simulator's defaults. The expected texts rely on them: the
// name Living Room, the model Roku Ultra, Roku OS 12.5, the password 1234 and an install that
// succeeds.
const Player kLivingRoom{"127.0.0.2", {}};
// Reports every package as identical, so the output shows that this player and not Living Room was
// picked.
const Player kBedroom{"127.0.0.3",
                      {"--name", "Bedroom", "--model", "Roku Express", "--outcome", "identical"}};
// Its password is not the 1234 that choice() passes, so picking this player shows up as a refused
// password.
const Player kKitchen{"127.0.0.4",
                      {"--name", "Kitchen", "--model", "Roku Streaming Stick", "--password",
                       "another"}};
// The order of the addresses is the order of the numbers in kThreeListed. This vector copies the
// three constants above, so it has to be defined after them.
const std::vector<Player> kThreePlayers = {kLivingRoom, kBedroom, kKitchen};
// Developer mode off until the Developer Settings keys come.
const Player kOffUntilTheKeys{"127.0.0.2",
                              {"--developer-mode", "off", "--config",
                               R"({"enableDeveloperModeOnSequence":true})"}};

// One run of the installer and everything expected of it. The rows name the members they set,
// which C++ allows only in the order of declaration, so a new member must be placed with that in
// mind. The counters start at -1, "not checked", because 0 is a real expectation: no launch or no
// upload. They are read from players.at(0), so a row without players must leave them negative.
struct Scenario {
  std::string name;
  std::vector<Player> players;
  // The installer's arguments. In them and in the expected texts, {zip}
  // stands for the sample channel zip, {text} for a file that is not a zip,
  // {missing} for a path where nothing is, and the names of packageFiles()
  // for those zips.
  std::vector<std::string> args;
  std::string input{};  // none: nothing is piped
  std::string out;
  std::string err;
  int status;
  // When not negative: how many launches the first player saw.
  int launches = -1;
  // When not negative: how often the first player saw the Developer Settings
  // key sequence.
  int developerSettingsOpened = -1;
  // When not negative: how many uploads (POST /plugin_install) the first
  // player received.
  int uploads = -1;
  // Whether the release feed's host names 127.0.0.1 (where nothing serves
  // HTTPS) in this test's /etc/hosts.
  bool feedHostHere = false;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a parameter. Without it
// a failing scenario would be shown as a dump of the struct's bytes. It has to stay in the
// namespace of Scenario to be found.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Works on its own copy of the arguments and appends the placeholder, not a path. fill() puts the
// real path in when the scenario runs.
std::vector<std::string> withZip(std::vector<std::string> args) {
  args.insert(args.end(), {"--zip", "{zip}"});
  return args;
}

// The three-player choice: the answer picks Living Room (installed), Bedroom
// (identical) or Kitchen (another password).
Scenario choice(const std::string& name, const std::string& answer, int picked) {
  // `picked` is the number in the list that the answer should lead to, not the answer itself. The
  // rows fix the rule: "0" and "-1" go up to 1, "7" and a 23-digit number come down to 3, "+3" and
  // "  2 " count as their digits, and "two" or "2.5" is no whole number and gives 1, so "2.5" is
  // not cut to 2.
  Scenario s{.name = name,
             .players = kThreePlayers,
             .args = withZip({"--cli", "--password", "1234"}),
             .input = answer + "\n",
             .out = kBanner + kLooking + kThreeListed,
             .err = "",
             .status = 0};
  // Differs from the next line only in kInstalled against kIdentical. That one line is how the
  // test sees which of the two players got the package.
  if (picked == 1) s.out += kFresh + kInstalling + kInstalled + kStarting + kDone;
  if (picked == 2) s.out += kFresh + kInstalling + kIdentical + kStarting + kDone;
  if (picked == 3) {
    // Checked before the package goes out, asked for twice more (end of
    // input: the empty password), then refused for good.
    s.out += kFresh + kRefusedLine + kPasswordPrompt + kRefusedLine + kPasswordPrompt;
    // Three passwords are tried in all: 1234 from the arguments, then two empty ones because the
    // input held only the choice. The first two refusals are lines on standard output, each
    // followed by a prompt; the third ends the run here with status 1.
    s.err = kWrongPassword;
    s.status = 1;
  }
  return s;
}

// Builds the table that the Dialogue test runs once per row. Paths stay placeholders, because each
// run writes its files to a temporary folder of its own. Input lines are consumed in the order of
// the questions, so "y\n1234\n" answers "install again?" and then the password. A question that
// meets the end of input takes its default: the first player, no, Enter, or the empty password.
std::vector<Scenario> scenarios() {
  // The address of the first player in the rows, which is also the one whose counters are read.
  const std::string ip = "127.0.0.2";
  // Some rows pin down a comparison. 1.0.0009 on the player is shown as 1.0.9 and is newer than
  // 1.0.1, since 9 > 1; compared as text, "0009" would come before "1" and the row would wrongly
  // see an update. In the two rows with a faulty list of apps the player does hold 1.0.1, yet no
  // version line and no question is expected: a list that cannot be read must not stop an install.
  std::vector<Scenario> list = {
      {.name = "OnePlayerFoundIsUsedWithoutAQuestion", .players = {kLivingRoom},
       .args = withZip({"--cli"}), .input = "1234\n",
       .out = kBanner + kLooking + "Found Living Room (Roku Ultra) 127.0.0.2, Roku OS 12.5\n" + kFresh + kPasswordPrompt +
              kInstalling + kInstalled + kStarting + kDone,
       .err = "", .status = 0, .launches = 1},
      choice("ChoiceTwoPicksTheSecond", "2", 2),
      choice("ChoiceZeroPicksTheFirst", "0", 1),
      choice("ChoiceNegativePicksTheFirst", "-1", 1),
      choice("ChoiceLettersPickTheFirst", "two", 1),
      choice("ChoiceFractionPicksTheFirst", "2.5", 1),
      choice("ChoiceAboveTheCountPicksTheLast", "7", 3),
      choice("ChoiceHugeNumberPicksTheLast", "99999999999999999999999", 3),
      choice("ChoiceWithSpacesAroundCountsAsTheDigits", "  2 ", 2),
      choice("ChoiceWithPlusSign", "+3", 3),
      {.name = "PlayerWithoutDeviceInformationIsListedByItsAddress",
       .players = {kLivingRoom,
                   {"127.0.0.3",
                    {"--outcome", "identical", "--config",
                     R"({"faults":{"deviceInfo":{"status":404}}})"}}},
       .args = withZip({"--cli", "--password", "1234", "--no-launch"}), .input = "2\n",
       .out = kBanner + kLooking + "  1. Living Room (Roku Ultra) 127.0.0.2\n  2. 127.0.0.3\n" +
              kWhichOnes + kFresh + kInstalling + kIdentical + kDone,
       .err = "", .status = 0, .launches = 0},
      {.name = "NoneFoundThenATypedAddress", .players = {{ip, {"--no-ssdp"}}},
       .args = withZip({"--cli", "--password", "1234"}), .input = ip + "\n",
       .out = kBanner + kLooking + kNoneFound + kFresh + kInstalling + kInstalled + kStarting + kDone,
       .err = "", .status = 0, .launches = 1},
      {.name = "EmptyIpFailsWithoutDiscovery", .players = {kLivingRoom}, .args = {"--ip", ""},
       .out = kBanner, .err = kNoAddress, .status = 1},
      {.name = "EndOfInputAtTheAddressPrompt", .players = {{ip, {"--no-ssdp"}}}, .args = {"--cli"},
       .out = kBanner + kLooking + kNoneFound, .err = kNoAddress, .status = 1},
      {.name = "EndOfInputAtTheChoicePicksTheFirst", .players = kThreePlayers,
       .args = withZip({"--cli", "--password", "1234"}),
       .out = kBanner + kLooking + kThreeListed + kFresh + kInstalling + kInstalled + kStarting + kDone,
       .err = "", .status = 0, .launches = 1},
      {.name = "EndOfInputAtTheYesNoQuestionIsNo", .players = {{ip, {"--developer-mode", "off"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kDeveloperModeOff + kKeysByHand + kKeysAndWait, .err = kStillOff,
       .status = 1, .launches = 0, .developerSettingsOpened = 0},
      {.name = "EndOfInputAtPressEnterChecksAgainAtOnce", .players = {kOffUntilTheKeys},
       .args = withZip({"--ip", ip, "--password", "1234"}), .input = "y\n",
       .out = kBanner + kDeveloperModeOff + kKeysSent + kKeysAndWait + kFresh + kInstalling + kInstalled +
              kStarting + kDone,
       .err = "", .status = 0, .launches = 1, .developerSettingsOpened = 1},
      {.name = "EndOfInputAtThePasswordPromptUsesTheEmptyPassword",
       .players = {{ip, {"--password", ""}}}, .args = withZip({"--ip", ip}),
       .out = kBanner + kFresh + kPasswordPrompt + kInstalling + kInstalled + kStarting + kDone, .err = "",
       .status = 0, .launches = 1},
      {.name = "DeveloperModeOffYesSendsTheKeys", .players = {kOffUntilTheKeys},
       .args = withZip({"--ip", ip, "--password", "1234"}), .input = "Yes\n\n",
       .out = kBanner + kDeveloperModeOff + kKeysSent + kKeysAndWait + kFresh + kInstalling + kInstalled +
              kStarting + kDone,
       .err = "", .status = 0, .launches = 1, .developerSettingsOpened = 1},
      {.name = "DeveloperModeOffNoSendsNothingAndChecksOnceMore", .players = {kOffUntilTheKeys},
       .args = withZip({"--ip", ip, "--password", "1234"}), .input = "ok\n\n",
       .out = kBanner + kDeveloperModeOff + kKeysByHand + kKeysAndWait, .err = kStillOff,
       .status = 1, .launches = 0, .developerSettingsOpened = 0},
      {.name = "DeveloperModeOffKeysRefusedGoesOn",
       .players = {{ip, {"--developer-mode", "off", "--limited-mode"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}), .input = "y\n\n",
       .out = kBanner + kDeveloperModeOff + kKeysRefused + kKeysAndWait, .err = kStillOff,
       .status = 1, .launches = 0, .developerSettingsOpened = 0},
      {.name = "IdenticalCountsAsSuccess", .players = {{ip, {"--outcome", "identical"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kIdentical + kStarting + kDone, .err = "", .status = 0,
       .launches = 1},
      {.name = "WrongPassword", .players = {kLivingRoom},
       .args = withZip({"--ip", ip, "--password", "12345"}),
       .out = kBanner + kFresh + kRefusedLine + kPasswordPrompt + kRefusedLine + kPasswordPrompt,
       .err = kWrongPassword, .status = 1, .launches = 0},
      {.name = "NoLaunch", .players = {kLivingRoom},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}),
       .out = kBanner + kFresh + kInstalling + kInstalled + kDone, .err = "", .status = 0, .launches = 0},
      // The player refuses the launch (the fault answers 403 after the player
      // acted, so its count of launches says nothing here).
      {.name = "FailedLaunchIsOnlyALine",
       .players = {{ip, {"--config", R"({"faults":{"launch":{"status":403}}})"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kInstalled +
              "Open VelvetCast from the end of the Roku's home screen.\n" + kDone,
       .err = "", .status = 0},
      {.name = "ZipThatIsNotAZip", .players = {kLivingRoom},
       .args = {"--ip", ip, "--password", "1234", "--zip", "{text}"}, .out = kBanner,
       .err = "\n{text} is not a zip file.\n", .status = 1, .launches = 0},
      // The channel inside one folder: sent from inside it, and said so.
      {.name = "ZipWithTheChannelInAFolder", .players = {kLivingRoom},
       .args = {"--ip", ip, "--password", "1234", "--no-launch", "--zip", "{folder}"},
       .out = kBanner + kMended + kFresh + replaceAll(kInstalling, "{zip}", "{folder}") + kInstalled +
              kDone,
       .err = "", .status = 0, .launches = 0, .uploads = 1},
      // Packages that no player takes: nothing is asked or sent.
      {.name = "ZipWithTheChannelTwoFoldersDown", .players = {kLivingRoom},
       .args = {"--ip", ip, "--zip", "{deeper}"}, .out = kBanner,
       .err = "\n{deeper} has the channel inside the folder \"outer/velvetcast\". Make the zip from "
              "the files inside that folder, so that manifest is at the top.\n",
       .status = 1, .launches = 0},
      {.name = "ZipWithoutAManifest", .players = {kLivingRoom},
       .args = {"--ip", ip, "--zip", "{nomanifest}"}, .out = kBanner,
       .err = "\n{nomanifest} is not a Roku channel: it has no file named manifest.\n", .status = 1,
       .launches = 0},
      {.name = "ZipWithoutBrightScript", .players = {kLivingRoom},
       .args = {"--ip", ip, "--zip", "{nobrs}"}, .out = kBanner,
       .err =
           "\n{nobrs} is not a Roku channel: it has no BrightScript files in its source folder.\n",
       .status = 1, .launches = 0},
      {.name = "ZipWithItsDirectoryCutShort", .players = {kLivingRoom},
       .args = {"--ip", ip, "--zip", "{cut}"}, .out = kBanner,
       .err = "\n{cut} is damaged or incomplete. Download or copy it again.\n", .status = 1,
       .launches = 0},
      {.name = "ZipUnder512Bytes", .players = {kLivingRoom},
       .args = {"--ip", ip, "--zip", "{tiny}"}, .out = kBanner,
       .err = "\n{tiny} is not a zip file.\n", .status = 1, .launches = 0},
      // What the player says of a package or of itself.
      {.name = "DamagedPackageThePlayerCannotUnpack", .players = {kLivingRoom},
       .args = {"--ip", ip, "--password", "1234", "--zip", "{damaged}"},
       .out = kBanner + kFresh +
              "Installing {damaged} ...\n"
              "The Roku could not unpack the channel file. It is damaged or not a complete zip "
              "file.\n"
              "Download or copy the channel file again, then try again.\n",
       .err = "", .status = 1, .launches = 0},
      // The program's heading over the player's own line, then what to do
      // with the lines that follow.
      {.name = "RefusedChannelSaysWhoCanFixIt",
       .players = {{ip,
                    {"--outcome", "refused", "--config",
                     R"({"consoleFailureLines":["*** ERROR compiling /pkg:/source/main.brs:"]})"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kRefusedChannel +
              "Install Failure: Compilation Failed.\n" + kFaultWithLines +
              "\nWhat the Roku printed:\n*** ERROR compiling /pkg:/source/main.brs:\n",
       .err = "", .status = 1, .launches = 0},
      {.name = "UpdateCheckDueSaidOnACurrentPage",
       .players = {{ip, {"--update-check-due", "page"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kUpdateCheckDue, .err = "", .status = 1, .launches = 0},
      {.name = "UpdateCheckDueSaidOnAnEarlierPage",
       .players = {{ip, {"--update-check-due", "page", "--page", "earlier"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kUpdateCheckDue, .err = "", .status = 1, .launches = 0},
      {.name = "UpdateCheckDueSaidOnTheOldestPage",
       .players = {{ip, {"--update-check-due", "page", "--page", "oldest"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kUpdateCheckDue, .err = "", .status = 1, .launches = 0},
      {.name = "UpdateCheckDueSaidWith577", .players = {{ip, {"--update-check-due", "577"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kUpdateCheckDue, .err = "", .status = 1, .launches = 0},
      {.name = "LimitedModeStillTakesTheLaunch", .players = {{ip, {"--limited-mode"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kFresh + kInstalling + kInstalled + kStarting + kDone, .err = "", .status = 0,
       .launches = 1},
      {.name = "ZipPathThatIsMissingIsReadAfterTheDeveloperModeStep",
       .players = {{ip, {"--developer-mode", "off"}}},
       .args = {"--ip", ip, "--password", "1234", "--zip", "{missing}"}, .input = "n\n\n",
       .out = kBanner + kDeveloperModeOff + kKeysByHand + kKeysAndWait, .err = kStillOff,
       .status = 1},
      {.name = "ZipPathThatIsMissing", .players = {kLivingRoom},
       .args = {"--ip", ip, "--password", "1234", "--zip", "{missing}"}, .out = kBanner,
       .err = "\nCould not read {missing} (no such file or directory).\n", .status = 1,
       .launches = 0},
      // No key presses offered: there is no Roku to press them on.
      {.name = "AddressWhereNothingAnswers", .players = {},
       .args = withZip({"--ip", "127.0.0.9", "--password", "1234"}), .input = "y\n\n",
       .out = kBanner,
       .err = "\nNothing answers at 127.0.0.9. Check the address on the Roku (Settings > Network > "
              "About) and that both are on the same network.\n",
       .status = 1},
      {.name = "ConnectionCutIsReportedAsUnreachable",
       .players = {{ip, {"--config", R"({"faults":{"probe":{"reset":true}}})"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}), .out = kBanner + kFresh + kInstalling,
       .err =
           "\nCould not reach the Roku (connection reset by peer). Check the address and that this "
           "computer is on the same network.\n",
       .status = 1, .launches = 0},
      {.name = "BrokenReplyIsReportedAsTheNetworkStopping",
       .players = {{ip, {"--config", R"({"faults":{"probe":{"closeMidBody":true}}})"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}), .out = kBanner + kFresh + kInstalling,
       .err = "\nThe network stopped: the connection closed before the reply was complete\n"
              "Try again. If it stops again, check this computer's connection and the Roku's "
              "address (Settings > Network > About).\n",
       .status = 1, .launches = 0},
      {.name = "DownloadServerUnreachable", .players = {kLivingRoom},
       .args = {"--ip", ip, "--password", "1234"},
       .out = kBanner + "Downloading the newest VelvetCast channel...\n",
       .err = "\nCould not reach the download server (connection refused). Check that this "
              "computer is online.\n"
              "If you have the channel file, start the installer with --zip FILE to install it "
              "without the download.\n",
       .status = 1, .launches = 0, .feedHostHere = true},
      {.name = "DeviceNameWithControlCharactersArrivesSanitised",
       .players = {{ip,
                    {"--name", "Den\x1b[2J\x1b]0;owned\x07", "--model",
                     "Ultra\xC2\x9B"
                     "31m\x7f"}}},
       .args = withZip({"--cli", "--password", "1234", "--no-launch"}),
       .out = kBanner + kLooking + "Found Den" + kFffd + "[2J" + kFffd + "]0;owned" + kFffd +
              " (Ultra" + kFffd + "31m" + kFffd + ") 127.0.0.2, Roku OS 12.5\n" + kFresh + kInstalling + kInstalled +
              kDone,
       .err = "", .status = 0, .launches = 0},
      // --- What the player holds against the package (the sample is 1.0.1).
      {.name = "OlderOnThePlayerIsUpdated", .players = {{ip, {"--installed", kSampleAt + "1.0.0"}}},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}),
       .out = kBanner + "This Roku has VelvetCast 1.0.0. Updating to 1.0.1.\n" + kInstalling +
              kInstalled + kDone,
       .err = "", .status = 0, .uploads = 1},
      {.name = "LeadingZerosOnThePlayerAreNumbers", .players = {{ip, {"--installed", kSampleAt + "1.0.0009"}}},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}),
       .out = kBanner + "This Roku has VelvetCast 1.0.9, newer than this package (1.0.1).\n" +
              kAskOlder + kNothing,
       .err = "", .status = 0, .uploads = 0},
      {.name = "SameVersionEndOfInputIsNo", .players = {{ip, {"--installed", kSampleAt + "1.0.1"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}),
       .out = kBanner + kSame + kAskAgain + kNothing, .err = "", .status = 0, .launches = 0,
       .uploads = 0},
      {.name = "SameVersionNo", .players = {{ip, {"--installed", kSampleAt + "1.0.1"}}},
       .args = withZip({"--ip", ip}), .input = "N\n",
       .out = kBanner + kSame + kAskAgain + kNothing, .err = "", .status = 0, .launches = 0,
       .uploads = 0},
      {.name = "SameVersionYesInstallsAgain",
       .players = {{ip, {"--installed", kSampleAt + "1.0.1"}}}, .args = withZip({"--ip", ip}),
       .input = "y\n1234\n",
       .out = kBanner + kSame + kAskAgain + kPasswordPrompt + kInstalling + kInstalled + kStarting +
              kDone,
       .err = "", .status = 0, .launches = 1, .uploads = 1},
      {.name = "NewerOnThePlayerNo", .players = {{ip, {"--installed", kSampleAt + "1.2.0"}}},
       .args = withZip({"--ip", ip, "--password", "1234"}), .input = "n\n",
       .out = kBanner + "This Roku has VelvetCast 1.2.0, newer than this package (1.0.1).\n" +
              kAskOlder + kNothing,
       .err = "", .status = 0, .launches = 0, .uploads = 0},
      {.name = "NewerOnThePlayerYes", .players = {{ip, {"--installed", kSampleAt + "1.2.0"}}},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}), .input = "yes\n",
       .out = kBanner + "This Roku has VelvetCast 1.2.0, newer than this package (1.0.1).\n" +
              kAskOlder + kInstalling + kInstalled + kDone,
       .err = "", .status = 0, .uploads = 1},
      {.name = "AnotherChannelIsNamedAndReplaced",
       .players = {{ip, {"--installed", "Other <Thing>:3.0.0"}}},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}),
       .out = kBanner +
              "This Roku has another channel added this way (Other <Thing> 3.0.0); VelvetCast "
              "takes its place.\n" +
              kInstalling + kInstalled + kDone,
       .err = "", .status = 0, .uploads = 1},
      {.name = "AppsRefusedAsInLimitedModeSaysNothing",
       .players = {{ip, {"--installed", kSampleAt + "1.0.1", "--config",
                         R"({"faults":{"apps":{"status":403,"body":"ECP command not allowed in Limited mode."}}})"}}},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}),
       .out = kBanner + kInstalling + kInstalled + kDone, .err = "", .status = 0, .uploads = 1},
      {.name = "AppsMalformedSaysNothing",
       .players = {{ip, {"--installed", kSampleAt + "1.0.1", "--config",
                         R"({"faults":{"apps":{"body":"<html><body>Not here</body></html>"}}})"}}},
       .args = withZip({"--ip", ip, "--password", "1234", "--no-launch"}),
       .out = kBanner + kInstalling + kInstalled + kDone, .err = "", .status = 0, .uploads = 1},
      {.name = "ZipWithoutVersionNumbers", .players = {{ip, {"--installed", kSampleAt + "1.0.1"}}},
       .args = {"--ip", ip, "--password", "1234", "--no-launch", "--zip", "{nonumbers}"},
       .out = kBanner + "This Roku has VelvetCast 1.0.1. This package does not say its version.\n" +
              "Installing {nonumbers} ...\n" + kInstalled + kDone,
       .err = "", .status = 0, .uploads = 1},
      // --- The password, checked before the package goes out.
      {.name = "WrongPasswordIsSaidOnceThenTheRightOne", .players = {kLivingRoom},
       .args = withZip({"--ip", ip, "--password", "12345"}), .input = "1234\n",
       .out = kBanner + kFresh + kRefusedLine + kPasswordPrompt + kInstalling + kInstalled +
              kStarting + kDone,
       .err = "", .status = 0, .launches = 1, .uploads = 1},
      {.name = "WrongPasswordTwiceThenTheRightOne", .players = {kLivingRoom},
       .args = withZip({"--ip", ip, "--password", "12345", "--no-launch"}),
       .input = "1233\n1234\n",
       .out = kBanner + kFresh + kRefusedLine + kPasswordPrompt + kRefusedLine + kPasswordPrompt +
              kInstalling + kInstalled + kDone,
       .err = "", .status = 0, .uploads = 1},
  };
  // Goes over the rows by reference, so the change lands in the table. A count that a row sets
  // itself is kept, since only negative ones are replaced. In the rows that choose Kitchen the
  // first player is Living Room, so there the zero says that the player not chosen received
  // nothing.
  for (Scenario& s : list) {
    // A wrong password never gets as far as the upload.
    if (s.err == kWrongPassword && s.uploads < 0) s.uploads = 0;
  }
  return list;
}

// The sample channel's entries with a manifest that names no version.
std::vector<testing_support::ZipEntry> withoutVersionNumbers() {
  // Relies on channelEntries() putting the manifest first. If another entry came first, this would
  // overwrite that one, the manifest would keep its version, and the "does not say its version"
  // scenario would fail.
  auto entries = testing_support::channelEntries();
  entries.front().content = "title=VelvetCast Sample\nui_resolutions=fhd\n";
  return entries;
}

// The zips that the scenarios name, by their placeholder names.
std::vector<std::pair<std::string, std::string>> packageFiles() {
  // Each pair is a name and the bytes of an archive, not a path. The Dialogue test turns the name
  // into both a placeholder and a file name, so a package added here can be used in a row at once.
  // Names must differ from zip, text and missing, which fill() handles itself.
  const auto faulty = testing_support::faultyPackages();
  return {
      {"folder", faulty.inFolder},    {"nomanifest", faulty.noManifest},
      {"deeper", testing_support::zipArchive(testing_support::channelEntries("outer/velvetcast"))},
      {"nobrs", faulty.noBrightScript}, {"cut", faulty.cutDirectory},
      {"tiny", faulty.tiny},          {"damaged", faulty.damaged},
      {"nonumbers", testing_support::zipArchive(withoutVersionNumbers())},
  };
}

// Holds no state: each scenario makes its own folder and its own players in the test body, so the
// order of the scenarios does not matter.
class TerminalMode : public testing::TestWithParam<Scenario> {};

TEST_P(TerminalMode, Dialogue) {
  // Has to come before the players start and before the hosts file is changed. The players take
  // fixed addresses and the standard ports, which may be claimed only in the test's private
  // network.
  REQUIRE_PRIVATE_NETWORK();
  const Scenario& s = GetParam();
  TempDir dir;
  const std::string text = dir.write("channel.txt", "this is not a zip archive\n");
  // Only a path in the temporary folder; nothing creates the file. The installer must name this
  // very path in its message.
  const std::string missing = dir.path() + "/no-such-channel.zip";
  std::vector<std::pair<std::string, std::string>> packages;
  // Turns a pair such as folder and its bytes into {folder} and the path of folder.zip. Every
  // scenario writes all the packages, whichever of them it uses.
  for (const auto& [name, bytes] : packageFiles()) {
    packages.emplace_back("{" + name + "}", dir.write(name + ".zip", bytes));
  }
  // Used for the arguments and for both expected texts, so a path in the output is compared with
  // the path that was passed in. Each replacement also runs over text put in by the ones before
  // it, so a path must not itself contain a placeholder.
  auto fill = [&](std::string t) {
    t = replaceAll(std::move(t), "{zip}", SAMPLE_CHANNEL_ZIP);
    t = replaceAll(std::move(t), "{text}", text);
    for (const auto& [placeholder, path] : packages) t = replaceAll(std::move(t), placeholder, path);
    return replaceAll(std::move(t), "{missing}", missing);
  };

  if (s.feedHostHere) {
    const std::string host = boost::urls::parse_uri(roku::releaseFeedUrl()).value().host();
    testing_support::useHostsFile("127.0.0.1 localhost\n127.0.0.1 " + host + "\n");
  }
  // Stays alive to the end of the test, because the counters are asked of the running players
  // after the installer has finished.
  Players players(s.players);
  // Fatal on purpose: a player that is not up yet would look to the installer like an address
  // where nothing answers, and the mismatched texts would hide the cause.
  ASSERT_TRUE(players.ready());
  std::vector<std::string> args;
  for (const auto& a : s.args) args.push_back(fill(a));
  const ProgramRun run = runProgram(installerRun(args, s.input));

  // Not fatal, so after a timeout the output so far is still compared and shows which question the
  // installer was waiting at.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.out, fill(s.out));
  EXPECT_EQ(run.err, fill(s.err));
  EXPECT_EQ(run.status, s.status);
  // The player is asked only when a row wants a count. Rows without players, such as
  // AddressWhereNothingAnswers, would otherwise throw at players.at(0). One reply serves both
  // counters.
  if (s.launches >= 0 || s.developerSettingsOpened >= 0) {
    const auto state = playerState(s.players.at(0).address);
    if (s.launches >= 0) {
      EXPECT_EQ(state.at("launches").as_int64(), s.launches);
    }
    if (s.developerSettingsOpened >= 0) {
      EXPECT_EQ(state.at("developerSettingsOpened").as_int64(), s.developerSettingsOpened);
    }
  }
  // Kept apart from the counters above because uploads are counted from the list of requests, not
  // from the player's state.
  if (s.uploads >= 0) {
    EXPECT_EQ(uploadCount(s.players.at(0).address), s.uploads);
  }
}

// The scenario's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so two rows may not share a name.
INSTANTIATE_TEST_SUITE_P(Scenarios, TerminalMode, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return info.param.name;
                         });

// Zips made the ways people make them, each with the channel inside one
// folder: what the player receives has the channel at its top, and installs.
TEST(TerminalModeMends, ZipsMadeTheWaysPeopleMakeThem) {
  REQUIRE_PRIVATE_NETWORK();
  // Builds an archive with the channel under `folder` and puts the additional entries in front.
  // The installer therefore meets them before it has seen the manifest and cannot simply take the
  // first entry's folder as the channel's.
  const auto inside = [](std::string_view folder, std::vector<testing_support::ZipEntry> more) {
    auto entries = testing_support::channelEntries(folder);
    entries.insert(entries.begin(), more.begin(), more.end());
    return testing_support::zipArchive(entries);
  };
  // `folder` serves twice: it names the zip file on disk, and it is the folder that the installer
  // must report.
  struct Case {
    std::string name;
    std::string zip;
    std::string folder;
  };
  // The first archive has an entry for the folder itself, the second has the folder only as a
  // prefix of the file names. The third adds __MACOSX/ and a "._" file at the top level; these
  // must neither count as a second folder nor reach the player.
  const std::vector<Case> cases = {
      {"the folder zipped", inside("velvetcast", {{"velvetcast/", ""}}), "velvetcast"},
      {"a code host's archive", inside("VelvetCast-main", {}), "VelvetCast-main"},
      {"Finder's zip",
       inside("VelvetCast",
              {{"__MACOSX/", ""}, {"__MACOSX/VelvetCast/._manifest", "attrs"}, {"._VelvetCast", "attrs"}}),
       "VelvetCast"},
  };
  // Taken without a folder, so these are the names as they should stand at the top of the uploaded
  // zip, in the order in which channelEntries() gives them.
  std::vector<std::string> channelNames;
  for (const auto& entry : testing_support::channelEntries()) channelNames.push_back(entry.name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.write(c.folder + ".zip", c.zip);
    Players players({kLivingRoom});
    ASSERT_TRUE(players.ready());
    const ProgramRun run = runProgram(
        installerRun({"--ip", "127.0.0.2", "--password", "1234", "--no-launch", "--zip", path}));
    EXPECT_EQ(run.out, kBanner + "The zip has everything inside the folder " + c.folder +
                           "; sending what is inside it instead.\n" + kFresh +
                           replaceAll(kInstalling, "{zip}", path) + kInstalled + kDone);
    EXPECT_EQ(run.status, 0);
    const std::string received = testing_support::lastUploadedFile("127.0.0.2");
    // Compares whole lists, so a leftover folder prefix, an additional Finder entry or a changed
    // order each fails.
    EXPECT_EQ(platform::zipEntryNames(received), channelNames);
    // An upload that arrived is not yet an install. The player has a checksum here only if it took
    // the package, so this shows that the mended zip is a working channel.
    EXPECT_FALSE(playerState("127.0.0.2").at("installedPackageMd5").is_null());
  }
}

// A channel given as a folder: packed from where its manifest is, leaving
// out what is not the channel and every link, told with its count and size;
// what the player receives has the channel at its top, and installs.
TEST(TerminalModePacks, FoldersAsPeopleKeepThem) {
  REQUIRE_PRIVATE_NETWORK();
  namespace fs = std::filesystem;
  // Opening a file for writing does not create its folders, so they are made first. The stream is
  // a temporary and closes at the end of the statement, so the content is on disk before the
  // installer runs.
  const auto put = [](const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  };
  // The channel's files under `at`, with what a working copy has beside them.
  const auto channelAt = [&](const fs::path& at) {
    // Entries that end in a slash are folders; put() makes those as it writes the files in them.
    for (const auto& entry : testing_support::channelEntries()) {
      if (!entry.name.ends_with('/')) put(at / entry.name, entry.content);
    }
    // From here on come files that must stay out of the package: version control data, a Finder
    // file, build output, an older zip and a source map. The map lies in source/ beside real
    // channel files, so leaving out whole folders is not enough to pass.
    put(at / ".git/HEAD", "ref: refs/heads/main\n");
    put(at / ".DS_Store", "finder");
    put(at / "out/velvetcast.zip", testing_support::channelZip());
    put(at / "velvetcast-old.zip", testing_support::channelZip());
    put(at / "source/main.brs.map", "{}");
  };
  // Only files are expected, with no entries for folders, unlike the mended zips above, which keep
  // the entries they came with.
  std::vector<std::string> channelNames;
  for (const auto& entry : testing_support::channelEntries()) {
    if (!entry.name.ends_with('/')) channelNames.push_back(entry.name);
  }
  // The packed zip is expected in sorted order, and the comparison below includes order. The order
  // thus cannot depend on how the file system lists a folder.
  std::sort(channelNames.begin(), channelNames.end());

  TempDir dir;
  const fs::path top = fs::path(dir.path()) / "velvetcast";
  channelAt(top);
  const fs::path project = fs::path(dir.path()) / "project";
  // The manifest is one level below the folder that is passed. notes.txt lies beside the channel's
  // folder, so it shows up in the upload if the packing starts at the wrong level.
  channelAt(project / "channel");
  put(project / "notes.txt", "beside the channel's folder");
  const fs::path linked = fs::path(dir.path()) / "linked";
  channelAt(linked);
  // Lies outside the channel and is reached only through the two links below, one to a folder and
  // one to a file. Following either would add a key.pem to the uploaded names.
  put(fs::path(dir.path()) / "private/key.pem", "a secret");
  // Making a link does not create the folder it goes in, so channelAt(linked) has to run first to
  // provide images/.
  fs::create_symlink(fs::path(dir.path()) / "private", linked / "images/private");
  fs::create_symlink(fs::path(dir.path()) / "private/key.pem", linked / "key.pem");

  // `path` is what the user passes, `folder` is what the installer says it packs. They differ only
  // in the project case, where the channel is found one level down.
  struct Case {
    std::string name;
    std::string path;
    std::string folder;  // as told
  };
  const std::vector<Case> cases = {
      {"the channel's folder", top.string(), top.string()},
      {"the manifest one level down", project.string(), (project / "channel").string()},
      {"links out of the folder", linked.string(), linked.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Players players({kLivingRoom});
    ASSERT_TRUE(players.ready());
    const ProgramRun run = runProgram(
        installerRun({"--ip", "127.0.0.2", "--password", "1234", "--no-launch", "--zip", c.path}));
    // The fixed count of 3 files covers the channel alone: a packed .git/HEAD would make it 4. The
    // packing line names the folder with the manifest, while the installing line repeats the path
    // as it was given.
    EXPECT_EQ(run.out, kBanner + "Packing the folder " + c.folder + " (3 files, 0.1 MB)...\n" + kFresh +
                           replaceAll(kInstalling, "{zip}", c.path) + kInstalled + kDone);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::string received = testing_support::lastUploadedFile("127.0.0.2");
    // Equal names in equal order show that the links, the working files and notes.txt all stayed
    // out.
    EXPECT_EQ(platform::zipEntryNames(received), channelNames);
    EXPECT_FALSE(playerState("127.0.0.2").at("installedPackageMd5").is_null());
  }
}

// The password from a file, for scripts: its first line, used only when no
// one but its owner may read the file; a file that cannot be used is told
// before anything is asked of the player.
TEST(TerminalModePasswordFile, TheFirstLineOfAFileOnlyItsOwnerReads) {
  REQUIRE_PRIVATE_NETWORK();
  // `err` decides the standard error text, and `status` also selects which standard output is
  // expected below.
  struct Case {
    std::string what;
    std::string content;
    std::filesystem::perms mode;
    int status;
    std::string err;  // with {file} for the file's path
  };
  using std::filesystem::perms;
  // In the first case the carriage return must go along with the line feed: "1234\r" would not
  // match the player's password. In the last case the second line holds the right password, but an
  // empty first line is an error and is not skipped.
  const std::vector<Case> cases = {
      {"mode 0600, a CR LF line end and more lines", "1234\r\nnot this\n",
       perms::owner_read | perms::owner_write, 0, ""},
      {"mode 0400, no line end", "1234", perms::owner_read, 0, ""},
      {"readable by the group and others", "1234\n",
       perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, 1,
       "\nThe password file {file} can be read by other users. Make it readable only by you "
       "(chmod 600 {file}) and try again.\n"},
      {"an empty first line", "\n1234\n", perms::owner_read | perms::owner_write, 1,
       "\nThe password file {file} has no password on its first line.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.write("password.txt", c.content);
    // Set after the file is written and as an exact mode, so the result does not depend on the
    // umask of whoever runs the tests.
    std::filesystem::permissions(file, c.mode);
    Players players({kLivingRoom});
    ASSERT_TRUE(players.ready());
    const ProgramRun run = runProgram(installerRun(
        {"--ip", "127.0.0.2", "--password-file", file, "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP}));
    EXPECT_EQ(run.status, c.status);
    // The message about other users names the file twice, once in the chmod command, so every
    // {file} has to be replaced.
    EXPECT_EQ(run.err, replaceAll(c.err, "{file}", file));
    if (c.status == 0) {
      // The same dialogue as with --password: a password from a file adds no line of its own.
      EXPECT_EQ(run.out, kBanner + kFresh + replaceAll(kInstalling, "{zip}", SAMPLE_CHANNEL_ZIP) +
                             kInstalled + kDone);
    } else {
      // The banner alone, without even the line about the version on the player, shows that the
      // run stops before the installer looks at the player.
      EXPECT_EQ(run.out, kBanner);
      EXPECT_EQ(uploadCount("127.0.0.2"), 0);
    }
  }
}

// A refused install: the installer's heading, the player's line and the next
// step, then the console's error lines under "What the Roku printed:"
// (control characters from the console replaced, the line feeds between
// lines kept); no launch; status 1.
TEST(TerminalModeRefused, ShowsTheConsoleLinesAndDoesNotLaunch) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({{"127.0.0.2",
                    {"--outcome", "refused", "--config",
                     R"json({"consoleFailureLines":[
                          "------ Compiling dev 'VelvetCast' ------",
                          "*** ERROR compiling /pkg:/source/main.brs:",
                          "  Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)  ",
                          "  Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)",
                          "\u001b[31mcompile error\u001b[0m in pkg:/source/util.brs(3)",
                          "------ Compile failed -------"]})json"}}});
  ASSERT_TRUE(players.ready());
  const ProgramRun run = runProgram(
      installerRun({"--ip", "127.0.0.2", "--password", "1234", "--zip", SAMPLE_CHANNEL_ZIP}));
  // Five lines are expected for the six sent. The ESC characters turn into the replacement
  // character, while the printable rest of each colour code, such as [31m, stays in the text.
  EXPECT_EQ(run.out, kBanner + kFresh + replaceAll(kInstalling, "{zip}", SAMPLE_CHANNEL_ZIP) +
                         kRefusedChannel + "Install Failure: Compilation Failed.\n" +
                         kFaultWithLines +
                         "\nWhat the Roku printed:\n"
                         "------ Compiling dev 'VelvetCast' ------\n"
                         "*** ERROR compiling /pkg:/source/main.brs:\n"
                         "Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)\n" +
                         kFffd + "[31mcompile error" + kFffd + "[0m in pkg:/source/util.brs(3)\n"
                         "------ Compile failed -------\n");
  // A refusal by the player belongs to the dialogue on standard output, and only the status marks
  // the failure. Errors such as an unreachable player go to standard error instead.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  // Asked of the player and not judged by the output alone: a launch after a refused install could
  // open an older channel without a word on the screen.
  EXPECT_EQ(playerState("127.0.0.2").at("launches").as_int64(), 0);
}

// On a real terminal the password typed at the prompt is not shown, the echo
// comes back afterwards, and the run ends with the pause for Enter.
TEST(TerminalModeOnATerminal, PasswordIsNotEchoed) {
  REQUIRE_PRIVATE_NETWORK();
  // The password is a string that appears nowhere else in the dialogue, so finding it in the
  // output can only mean that it was echoed.
  Players players({{"127.0.0.2", {"--password", "s3cret-Pw"}}});
  ASSERT_TRUE(players.ready());
  // Each step waits for its text and then types its answer. The first also waits until echo is
  // off: typed a moment too early, the password would be shown by the terminal itself, and the
  // test would fail without a fault in the installer.
  const ProgramRun run = runInPseudoTerminal(
      installerRun({"--ip", "127.0.0.2", "--zip", SAMPLE_CHANNEL_ZIP}),
      {{"Developer password you chose on the TV: ", "s3cret-Pw\n", /*afterEchoOff=*/true},
       {"Press Enter to close. ", "typed-after-the-end\n"}});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("s3cret-Pw"), std::string::npos) << run.out;
  // The line feed after the hidden answer is the program's own; then the
  // install goes on, and the echo is back for the final Enter.
  EXPECT_NE(run.out.find("Developer password you chose on the TV: \r\nInstalling "),
            std::string::npos)
      << run.out;
  // A terminal turns a line feed into carriage return plus line feed, hence \r\n here and a plain
  // \n in the tests that use pipes.
  EXPECT_NE(run.out.find("Installed.\r\n"), std::string::npos) << run.out;
  // The typed text is visible this time, which proves that echo was switched back on after the
  // password.
  EXPECT_NE(run.out.find("\r\nPress Enter to close. typed-after-the-end\r\n"), std::string::npos)
      << run.out;
}

// --- The progress line while the package is sent.

// A channel of 8 MiB, and a player that takes it in at
// 4 MiB a second: the upload lasts long enough for the line to be redrawn.
class SlowUpload : public testing::Test {
 protected:
  // A fatal failure in here makes GoogleTest skip the test body, so the bodies can rely on the zip
  // and on players that are ready.
  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();
    // 8 << 20 is 8,388,608 bytes. At 4,194,304 bytes a second the upload takes about two seconds.
    std::string bytes(8 << 20, '\0');
    // Fills the file with a repeating pattern rather than zeros: 0, 131, 11 (262 - 251) and so on.
    // 251 is a prime, so the pattern passes through all values from 0 to 250 before it repeats.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    auto entries = testing_support::channelEntries();
    entries.push_back({"images/big.bin", std::move(bytes)});
    zip_ = dir_.write("big-roku.zip", testing_support::zipArchive(entries));
    // The rate stretches the sending, and the delay of 1000 ms keeps the player busy once
    // everything has arrived. The terminal test needs both: the first for several redraws, the
    // second for the "installing" text.
    players_ = std::make_unique<Players>(std::vector<Player>{
        {"127.0.0.2",
         {"--config", R"({"uploadBytesPerSecond":4194304,"recordFileBytes":false,)"
                      R"("faults":{"upload":{"delayMs":1000}}})"}}});
    ASSERT_TRUE(players_->ready());
  }

  // Both tests run this same command, so the only difference between them is whether the output is
  // a terminal or a pipe.
  ProgramSpec spec() const {
    return installerRun({"--ip", "127.0.0.2", "--password", "1234", "--zip", zip_});
  }
  // The dialogue without any trace of progress. The pipe test expects exactly these bytes; the
  // terminal test expects them as what is left on the screen.
  std::string today() const {
    return kBanner + kFresh + replaceAll(kInstalling, "{zip}", zip_) + kInstalled + kStarting +
           kDone;
  }

  TempDir dir_;
  std::string zip_;
  // A pointer because the players may start only in SetUp(), after the private network is there,
  // while the members of a fixture are constructed before that.
  std::unique_ptr<Players> players_;
};

// What a terminal shows for `bytes`: a carriage return goes back to the start
// of the line, ESC [ K erases from there to its end, a line feed ends it.
std::string screen(const std::string& bytes) {
  // `shown` collects finished lines and `line` is the one being drawn. `column` counts bytes, not
  // characters, and does not pass the end of `line`. For example "ab\rc" leaves "cb", because
  // going back does not erase, while "ab\r\x1b[Kc" leaves "c".
  std::string shown;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // Ends the whole line wherever the column is, so the \r\n of a terminal gives one complete
      // line: the \r only moves the column and removes nothing.
      shown += line + "\n";
      line.clear();
      column = 0;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      // Can only shorten the line, as the column is at most its length. The step of 2 together
      // with the loop's own passes over the three bytes of the sequence. Other escape sequences
      // are kept as text, so an unexpected one makes the comparison fail.
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size()) {
        // Overwrites what an earlier draw left in this place, as a terminal does. Remains of a
        // longer earlier text stay behind unless they are erased, which is the mistake this
        // function is meant to make visible.
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  // The last line counts even without a line feed, so a progress text left standing at the end
  // would be seen.
  return shown + line;
}

TEST_F(SlowUpload, OnATerminalTheLineIsRedrawnAndLeavesNothingBehind) {
  const ProgramRun run =
      runInPseudoTerminal(spec(), {{"Press Enter to close. ", "\n"}});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  // Redrawn in place, more than once, as the bytes go out.
  const std::string line = "\rSending to the Roku  ";
  // Counts the draws that begin with a carriage return. A single one would also pass for a line
  // printed once, so at least two are required; the exact number depends on timing and is not
  // fixed.
  std::size_t draws = 0;
  for (std::size_t at = run.out.find(line); at != std::string::npos;
       at = run.out.find(line, at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 2u) << run.out;
  // Shows that the program counts a megabyte as 1,048,576 bytes: 8,388,608 divided by that is 8.0,
  // while millions of bytes would give 8.4.
  EXPECT_NE(run.out.find(" of 8.0 MB  "), std::string::npos) << run.out;
  // Once the last byte is out, the player's own work (a second here) is
  // said, not a percentage that seems stuck.
  const std::size_t installing = run.out.find("\rThe Roku is installing the channel\u2026\x1b[K");
  // Fatal because the position is used below. With npos as its start, the next search would find
  // nothing and the check would pass without having checked anything.
  ASSERT_NE(installing, std::string::npos) << run.out;
  // After the text has changed to "installing" the sending line must not come back, not even for a
  // last draw.
  EXPECT_EQ(run.out.find("\rSending to the Roku  ", installing), std::string::npos);
  // Erased before the result: what the terminal shows is today's dialogue.
  EXPECT_EQ(screen(run.out), today() + "\nPress Enter to close. \n");
}

// The slow upload is the same as on the terminal, so there is time enough for progress to appear.
// On a pipe none may, since carriage returns and escape codes would spoil logs and scripts.
TEST_F(SlowUpload, OnAPipeTheOutputIsTodaysByteForByte) {
  const ProgramRun run = runProgram(spec());
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0);
  // Compared without screen(), so even a progress text that was drawn and then erased would fail
  // here.
  EXPECT_EQ(run.out, today());
  EXPECT_EQ(run.err, "");
}

// After a successful install the player is remembered, never the password;
// the next run finds it there when no player answers the search.
// A package on a folder that cannot be written (a read-only mount, which
// binds root too) installs: nothing is written beside it, a zip that needs
// mending included (its mended copy goes to the program's private folder).
TEST(TerminalModeReadOnly, APackageOnAReadOnlyFolderInstalls) {
  REQUIRE_PRIVATE_NETWORK();
  TempDir dir;
  // Both zips are written now because nothing can be added once the folder is read-only. One is
  // sent as it is, the other makes the installer build a mended copy.
  const std::string plain = dir.write("channel.zip", testing_support::channelZip());
  const std::string inFolder =
      dir.write("VelvetCast-main.zip", testing_support::faultyPackages().inFolder);
  // Binds the folder onto itself, which makes it a mount of its own. The read-only flag set below
  // then applies to this folder and not to the file system it lies on.
  ASSERT_EQ(::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr), 0);
  // Declared after `dir`, so it is destroyed first: the mount must be gone before the temporary
  // folder is removed, as nothing can be deleted on a read-only mount. Being a destructor, it also
  // runs when an ASSERT below leaves the test early.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{dir.path()};
  // A second call is needed because Linux ignores the read-only flag while it makes a bind mount;
  // only a remount applies it.
  ASSERT_EQ(::mount(nullptr, dir.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0);
  // Checks the setup itself. If the folder could still be written, the test would pass without
  // showing anything.
  ASSERT_FALSE(std::ofstream(dir.path() + "/probe").is_open()) << "the folder can be written";
  for (const std::string& path : {plain, inFolder}) {
    SCOPED_TRACE(path);
    // A player of its own for each, which holds no channel yet.
    Players players({kLivingRoom});
    ASSERT_TRUE(players.ready());
    const ProgramRun run = runProgram(
        installerRun({"--ip", "127.0.0.2", "--password", "1234", "--no-launch", "--zip", path}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The upload did go out, so a mended copy that could not be written beside the original did
    // not end the run quietly.
    EXPECT_EQ(uploadCount("127.0.0.2"), 1);
  }
}

TEST(TerminalModeRemembers, ThePlayerOfASuccessfulInstall) {
  REQUIRE_PRIVATE_NETWORK();
  TempDir state;
  const std::string file = state.path() + "/roku_installer/players.json";
  // Both runs get the same XDG_STATE_HOME, so the second reads what the first has stored, and
  // neither touches the remembered players of the person running the tests.
  auto run = [&](std::vector<std::string> args) {
    ProgramSpec spec = installerRun(std::move(args));
    spec.env = {{"XDG_STATE_HOME", state.path()}};
    return runProgram(spec);
  };
  // A fixed serial number lets the stored file be compared word for word, and gives the second
  // player process the identity of the first.
  const std::vector<std::string> flags = {"--password", "s3cret-Pw", "--serial", "YN00AB123456"};
  {
    // The block ends the first player before the second one starts, as both use 127.0.0.2.
    Players players({{"127.0.0.2", flags}});
    ASSERT_TRUE(players.ready());
    EXPECT_EQ(run({"--ip", "127.0.0.2", "--password", "s3cret-Pw", "--zip", SAMPLE_CHANNEL_ZIP})
                  .status,
              0);
  }
  // The entire file is compared, so a stored password, or any other new field, would fail here.
  EXPECT_EQ(testing_support::readFile(file),
            R"({"players":[{"host":"127.0.0.2","serialNumber":"YN00AB123456",)"
            R"("label":"Living Room (Roku Ultra) 127.0.0.2","name":"Living Room",)"
            R"("mac":"02:2b:ca:7a:87:54"}]})"
            "\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps only the permission bits. 0600 means that only the owner can read or write the
  // list.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same player, but one that does not answer the search. The installer can then know its
  // address only from the file that the first run wrote.
  std::vector<std::string> silent = flags;
  silent.push_back("--no-ssdp");
  Players players({{"127.0.0.2", silent}});
  ASSERT_TRUE(players.ready());
  const ProgramRun again =
      run({"--cli", "--password", "s3cret-Pw", "--zip", SAMPLE_CHANNEL_ZIP});
  // A new player process holds no channel: to the program, the remembered
  // player lost it.
  EXPECT_EQ(again.out, kBanner + kLooking + "Found Living Room (Roku Ultra) 127.0.0.2, Roku OS 12.5\n" +
                           kNoLonger + replaceAll(kInstalling, "{zip}", SAMPLE_CHANNEL_ZIP) + kInstalled +
                           kStarting + kDone);
  EXPECT_EQ(again.status, 0);
}

// The player that took the channel lists it afterwards; a reset removes it,
// and the remembered player then tells the "no longer" case.
TEST(TerminalModeVersions, TheSameChannelThenAResetOfARememberedPlayer) {
  REQUIRE_PRIVATE_NETWORK();
  TempDir state;
  // Each call is a separate process. What carries over from one to the next is the state folder
  // and the player below, which keeps running through all three.
  auto run = [&](std::string input) {
    ProgramSpec spec = installerRun(
        {"--ip", "127.0.0.2", "--password", "1234", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP},
        std::move(input));
    spec.env = {{"XDG_STATE_HOME", state.path()}};
    return runProgram(spec);
  };
  const std::string installing = replaceAll(kInstalling, "{zip}", SAMPLE_CHANNEL_ZIP);
  Players players(std::vector<Player>{kLivingRoom});
  ASSERT_TRUE(players.ready());

  // Nothing is remembered yet and the player holds no channel, hence kFresh. The install changes
  // both, and the next two runs depend on that.
  const ProgramRun first = run("");
  EXPECT_EQ(first.out, kBanner + kFresh + installing + kInstalled + kDone);
  // The player now lists 1.0.1, the version of the package, so the installer asks. The empty input
  // counts as no, and the upload count below therefore stays at 1.
  const ProgramRun again = run("");
  EXPECT_EQ(again.out, kBanner + kSame + kAskAgain + kNothing);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(uploadCount("127.0.0.2"), 1);

  // Removes the channel from the player but leaves the installer's own record of it. That
  // combination, and not an empty player alone, leads to kNoLonger in place of kFresh.
  testing_support::simControl("127.0.0.2", "/reset", "POST");
  const ProgramRun afterReset = run("");
  EXPECT_EQ(afterReset.out, kBanner + kNoLonger + installing + kInstalled + kDone);
  EXPECT_EQ(afterReset.status, 0);
  // The reset does not clear the player's list of requests, so the count goes on from 1 to 2 and
  // does not start again.
  EXPECT_EQ(uploadCount("127.0.0.2"), 2);
}

}  // namespace
