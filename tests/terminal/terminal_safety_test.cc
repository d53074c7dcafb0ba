// Terminal mode and what it must keep safe: the terminal's echo when the
// program is interrupted at the hidden password prompt, the password given on
// the command line out of the process listing, and device names that try to
// reorder or hide text, on terminals with and without UTF-8. The built
// roku_installer against roku_sim on 127.0.0.2, in the test's own private
// network.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/private_network.h"
#include "support/program_run.h"
#include "support/pty_session.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Players;
using testing_support::ProgramRun;
using testing_support::PtySession;

const std::string kIp = "127.0.0.2";
const std::string kPasswordPrompt = "Developer password you chose on the TV: ";

// A signal at the hidden prompt ends the program with that signal, and the
// terminal has its echo back: the shell that started it still shows what the
// user types.
TEST(TerminalInterrupted, AtThePasswordPromptTheEchoComesBack) {
  REQUIRE_PRIVATE_NETWORK();
  struct Case {
    const char* what;
    bool ctrlC;  // typed, through the terminal; otherwise kill(2)
    int signal;
  };
  const std::vector<Case> cases = {
      {.what = "Ctrl+C", .ctrlC = true, .signal = SIGINT},
      {.what = "SIGTERM", .ctrlC = false, .signal = SIGTERM},
      {.what = "SIGHUP", .ctrlC = false, .signal = SIGHUP},
  };
  Players players({{kIp, {"--no-ssdp"}}});
  ASSERT_TRUE(players.ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session({.program = ROKU_INSTALLER_BIN,
                        .args = {"--ip", kIp, "--zip", SAMPLE_CHANNEL_ZIP}});
    ASSERT_TRUE(session.waitFor(kPasswordPrompt, 30s)) << session.transcript();
    ASSERT_TRUE(session.waitForEcho(false, 5s));
    session.write("half a passw");
    if (c.ctrlC) {
      session.write("\x03");
    } else {
      session.signal(c.signal);
    }
    EXPECT_EQ(session.wait(10s), 128 + c.signal) << session.transcript();
    EXPECT_TRUE(session.echoIsOn());
    EXPECT_EQ(session.transcript().find("half a passw"), std::string::npos)
        << session.transcript();
  }
}

// The zip that the program mends into a file of its own, in its private
// folder under $TMPDIR: that folder is gone when the program ends, after a
// refusal by the player and at Ctrl+C at the password prompt alike.
TEST(PrivateFiles, GoneAfterARefusalAndAfterCtrlC) {
  REQUIRE_PRIVATE_NETWORK();
  testing_support::TempDir dir;
  const std::string zip = dir.write("VelvetCast-main.zip", testing_support::faultyPackages().inFolder);
  const auto leftIn = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      names.push_back(entry.path().string());
    }
    return names;
  };
  {
    SCOPED_TRACE("refused by the player");
    testing_support::TempDir tmp;
    Players players({{kIp, {"--no-ssdp", "--outcome", "refused"}}});
    ASSERT_TRUE(players.ready());
    const ProgramRun run = testing_support::runProgram(
        {.program = ROKU_INSTALLER_BIN,
         .args = {"--ip", kIp, "--password", "1234", "--zip", zip},
         .env = {{"TMPDIR", tmp.path()}, {"XDG_STATE_HOME", dir.path()}}});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("The zip has everything inside the folder velvetcast"), std::string::npos)
        << run.out;
    EXPECT_EQ(leftIn(tmp.path()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("Ctrl+C at the password prompt");
    testing_support::TempDir tmp;
    Players players({{kIp, {"--no-ssdp"}}});
    ASSERT_TRUE(players.ready());
    PtySession session({.program = ROKU_INSTALLER_BIN,
                        .args = {"--ip", kIp, "--zip", zip},
                        .env = {{"TMPDIR", tmp.path()}, {"XDG_STATE_HOME", dir.path()}}});
    ASSERT_TRUE(session.waitFor(kPasswordPrompt, 30s)) << session.transcript();
    // The mended zip is there while the program runs.
    EXPECT_EQ(leftIn(tmp.path()).size(), 2u);
    session.write("\x03");
    EXPECT_EQ(session.wait(10s), 128 + SIGINT) << session.transcript();
    EXPECT_EQ(leftIn(tmp.path()), std::vector<std::string>{});
  }
}

std::string commandLineOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Other users see /proc/PID/cmdline: once the program runs, the password it
// was given there is gone from it; the program itself still uses it.
TEST(PasswordOnTheCommandLine, IsNotInTheProcessListing) {
  REQUIRE_PRIVATE_NETWORK();
  Players players({{kIp, {"--no-ssdp", "--password", "s3cret-Pw"}}});
  ASSERT_TRUE(players.ready());
  PtySession session({.program = ROKU_INSTALLER_BIN,
                      .args = {"--ip", kIp, "--password", "s3cret-Pw", "--zip",
                               SAMPLE_CHANNEL_ZIP, "--no-launch"}});
  ASSERT_TRUE(session.waitFor("Installed.", 30s)) << session.transcript();
  ASSERT_TRUE(session.waitFor("Press Enter to close.", 10s)) << session.transcript();
  const std::string cmdline = commandLineOf(session.pid());
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);
  // The other arguments are as they were; the password's bytes are zeros.
  EXPECT_NE(cmdline.find(std::string("--password" + std::string(11, '\0') + "--zip")),
            std::string::npos);
  session.write("\n");
  EXPECT_EQ(session.wait(10s), 0);
}

// A name that would show reversed ("Living Room" written backwards behind a
// right-to-left override), with isolates, zero-width characters and a line
// separator: each becomes U+FFFD on a UTF-8 terminal, and "?" on one that is
// not UTF-8, where every character outside printable ASCII is a "?".
TEST(DeviceNamesOnTheTerminal, CannotReorderHideOrLeaveTheCharacterSet) {
  REQUIRE_PRIVATE_NETWORK();
  const std::string f = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string locale;
    std::string found;
  };
  const std::vector<Case> cases = {
      {.what = "UTF-8 terminal",
       .locale = "C.UTF-8",
       .found = "Found K\xC3\xBC" "che " + f + "mooR gniviL" + f + f + "x" + f + " (Ultra" + f + f +
                f + f + ") 127.0.0.2, Roku OS 12.5\n"},
      {.what = "ASCII terminal",
       .locale = "C",
       .found = "Found K?che ?mooR gniviL?" "?x? (Ultra" + std::string(4, '?') + ") 127.0.0.2, Roku OS 12.5\n"},
  };
  Players players({{kIp,
                    {"--name",
                     "K\xC3\xBC" "che \xE2\x80\xAEmooR gniviL\xE2\x80\xAC\xE2\x81\xA6x\xE2\x81\xA9",
                     "--model", "Ultra\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF\xF3\xA0\x80\x81"}}});
  ASSERT_TRUE(players.ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = testing_support::runProgram(
        {.program = ROKU_INSTALLER_BIN,
         .args = {"--cli", "--password", "1234", "--no-launch", "--zip", SAMPLE_CHANNEL_ZIP},
         .env = {{"LC_ALL", c.locale}},
         .limit = 60s});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(c.found), std::string::npos) << run.out;
  }
}

}  // namespace
