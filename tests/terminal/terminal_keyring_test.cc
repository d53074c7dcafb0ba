// Terminal mode with the system's keyring: a real Secret Service
// (gnome-keyring on a session bus of the test's own, support/private_keyring.h)
// keeps the password typed for a player, keyed by its serial number; the next
// run uses it without asking; one the player refuses is removed; --forget
// removes everything. Without a keyring nothing is asked or stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/installer_under_test.h"
#include "support/private_keyring.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"
#include "support/text_files.h"

namespace {

using testing_support::Players;
using testing_support::PrivateKeyring;
using testing_support::ProgramRun;
using testing_support::ProgramSpec;
using testing_support::TempDir;

const std::string kSerial = "X00400VELVET";  // the simulator's own
const std::string kBanner = "VelvetCast Roku installer\n\n";
const std::string kFresh = "VelvetCast is not on this Roku yet. Installing 1.0.1.\n";
const std::string kNoLonger =
    "VelvetCast is no longer on this Roku (a system update or a reset removes channels added "
    "this way). Installing it again (1.0.1).\n";
const std::string kPasswordPrompt = "Developer password you chose on the TV: \n";
const std::string kInstalling = std::string("Installing ") + SAMPLE_CHANNEL_ZIP + " ...\n";
const std::string kInstalled = "Installed.\n";
const std::string kRemember = "Remember this password on this computer? (Y/n) ";
const std::string kUsing = "Using the password remembered for Living Room.\n";
const std::string kRefused =
    "The Roku refused the password. It is the one you chose on the TV when you turned "
    "developer mode on.\n";
const std::string kDone =
    "\nDone. Next: open VelvetCast on the Roku and connect your provider (choose to sign in, "
    "then sign in with your provider account).\n";

// One test's installer runs: one state folder, and the keyring's variables
// when there is one.
class Runs {
 public:
  explicit Runs(std::vector<std::pair<std::string, std::string>> env) : env_(std::move(env)) {
    env_.emplace_back("XDG_STATE_HOME", state_.path());
  }
  ProgramRun install(const std::string& input) const {
    return run({"--ip", "127.0.0.2", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP}, input);
  }
  ProgramRun run(std::vector<std::string> args, const std::string& input = {}) const {
    ProgramSpec spec;
    spec.program = testing_support::installerUnderTest();
    spec.args = std::move(args);
    spec.input = input;
    spec.env = env_;
    return testing_support::runProgram(spec);
  }
  std::string playersFile() const { return state_.path() + "/roku_installer/players.json"; }

 private:
  TempDir state_;
  std::vector<std::pair<std::string, std::string>> env_;
};

void resetPlayer() { testing_support::simControl("127.0.0.2", "/reset", "POST"); }

TEST(TerminalKeyring, KeptAfterATypedPasswordAndUsedNextTimeWithoutAQuestion) {
  REQUIRE_PRIVATE_NETWORK();
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ready()) << keyring.log();
  Players players(std::vector<testing_support::Player>{{"127.0.0.2", {}}});
  ASSERT_TRUE(players.ready());
  const Runs runs(keyring.env());

  // Enter at the question is yes.
  const ProgramRun first = runs.install("1234\n\n");
  EXPECT_EQ(first.out, kBanner + kFresh + kPasswordPrompt + kInstalling + kInstalled + kRemember +
                           kDone);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(keyring.lookup(kSerial), "1234");
  // Never in a file of the program's own.
  EXPECT_EQ(testing_support::readFile(runs.playersFile()).find("1234"), std::string::npos);

  resetPlayer();
  // Nothing to type: no prompt, no question.
  const ProgramRun second = runs.install("");
  EXPECT_EQ(second.out, kBanner + kNoLonger + kUsing + kInstalling + kInstalled + kDone);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(keyring.lookup(kSerial), "1234");

  // A password on the command line is the one used, and not offered.
  resetPlayer();
  const ProgramRun given = runs.run(
      {"--ip", "127.0.0.2", "--password", "1234", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP});
  EXPECT_EQ(given.out, kBanner + kNoLonger + kInstalling + kInstalled + kDone);
}

TEST(TerminalKeyring, ARefusedRememberedPasswordIsRemovedAndAskedFor) {
  REQUIRE_PRIVATE_NETWORK();
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ready()) << keyring.log();
  ASSERT_TRUE(keyring.store(kSerial, "changed-on-the-tv"));
  Players players(std::vector<testing_support::Player>{{"127.0.0.2", {}}});
  ASSERT_TRUE(players.ready());
  const Runs runs(keyring.env());

  // The typed one works; no, it is not to be kept.
  const ProgramRun run = runs.install("1234\nn\n");
  EXPECT_EQ(run.out, kBanner + kFresh + kUsing + kRefused + kPasswordPrompt + kInstalling +
                         kInstalled + kRemember + kDone);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(keyring.lookup(kSerial), std::nullopt);
}

TEST(TerminalKeyring, ForgetRemovesEveryPasswordAndPlayerAndSaysHowMany) {
  REQUIRE_PRIVATE_NETWORK();
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ready()) << keyring.log();
  ASSERT_TRUE(keyring.store("YN00AB123456", "another player's"));
  Players players(std::vector<testing_support::Player>{{"127.0.0.2", {}}});
  ASSERT_TRUE(players.ready());
  const Runs runs(keyring.env());
  ASSERT_EQ(runs.install("1234\ny\n").status, 0);
  ASSERT_EQ(keyring.lookup(kSerial), "1234");

  const ProgramRun forget = runs.run({"--forget"});
  EXPECT_EQ(forget.out, "Forgot 2 passwords and 1 player.\n");
  EXPECT_EQ(forget.status, 0);
  EXPECT_EQ(keyring.lookup(kSerial), std::nullopt);
  EXPECT_EQ(keyring.lookup("YN00AB123456"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(runs.playersFile()));

  EXPECT_EQ(runs.run({"--forget"}).out, "Forgot 0 passwords and 0 players.\n");
}

// A headless machine (no session bus), a desktop without a keyring (a bus
// without the service), a keyring not unlocked: the run is today's, byte for
// byte, and nothing is stored anywhere.
TEST(TerminalKeyring, WithoutAKeyringNothingIsAskedOrStored) {
  REQUIRE_PRIVATE_NETWORK();
  struct Case {
    const char* name;
    std::optional<PrivateKeyring::Kind> kind;  // none: no session bus at all
  };
  for (const Case& c : {Case{"no bus", std::nullopt},
                        Case{"no service", PrivateKeyring::Kind::noService},
                        Case{"locked", PrivateKeyring::Kind::locked}}) {
    SCOPED_TRACE(c.name);
    std::optional<PrivateKeyring> keyring;
    if (c.kind) {
      keyring.emplace(*c.kind);
      ASSERT_TRUE(keyring->ready()) << keyring->log();
    }
    Players players(std::vector<testing_support::Player>{{"127.0.0.2", {}}});
    ASSERT_TRUE(players.ready());
    const Runs runs(keyring ? keyring->env() : std::vector<std::pair<std::string, std::string>>{});
    const ProgramRun run = runs.install("1234\ny\n");
    EXPECT_EQ(run.out, kBanner + kFresh + kPasswordPrompt + kInstalling + kInstalled + kDone);
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace
