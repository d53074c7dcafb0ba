// The roku_sim program: its help, its flags, the ready line, the control
// endpoint and a clean end on SIGTERM.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>

#include <boost/json.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "roku_sim/simulated_player.h"
#include "roku_sim/test_client.h"
#include "roku_sim/test_process.h"
#include "support/zip_files.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using platform::run;
using testing::fetch;
using testing::SimProcess;

TEST(RokuSimCli, HelpListsTheFlags) {
  for (const char* flag : {"--help", "-h"}) {
    // The unknown flag after the help flag shows that help is acted on before later arguments are
    // judged: the status is 0, not 2.
    SimProcess sim({flag, "--bogus"});
    EXPECT_EQ(sim.wait(), 0);
    const std::string out = sim.stdoutRest();
    // Searching backwards from position 0 can match only there, so this tests that the output
    // starts with the usage line.
    EXPECT_EQ(out.rfind("Usage: roku_sim [options]\n", 0), 0u) << out;
    for (const char* f : {"--address", "--ecp-port", "--installer-port", "--console-port",
                          "--ssdp-port", "--ssdp-interface", "--no-ssdp", "--control-port",
                          "--password", "--name", "--model", "--developer-mode", "--outcome",
                          "--page", "--config", "GET /records", "POST /config"}) {
      EXPECT_NE(out.find(f), std::string::npos) << f;
    }
  }
}

// Runs the program once for each bad command line and compares the whole of stderr, so extra
// output would fail as well. Status 2 stands for bad arguments, against 1 for a port that cannot
// be opened.
TEST(RokuSimCli, BadArgumentsEndWithStatus2AndAReason) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "roku_sim: unknown option --bogus\n"},
      {{"--ecp-port", "70000"}, "roku_sim: --ecp-port needs a port number from 0 to 65535, not \"70000\"\n"},
      {{"--password"}, "roku_sim: --password needs a value\n"},
      {{"--outcome", "maybe"}, "roku_sim: --outcome takes installed, identical, refused, auto or custom\n"},
      {{"--developer-mode", "yes"}, "roku_sim: --developer-mode takes on or off\n"},
      {{"--update-check-due", "done"}, "roku_sim: --update-check-due takes page or 577\n"},
      {{"--page", "newest"}, "roku_sim: --page takes current, earlier or oldest\n"},
      {{"--control-port", "-1"},
       "roku_sim: --control-port needs a port number from 0 to 65535, not \"-1\"\n"},
      // The first bad argument is the one named.
      {{"--outcome", "maybe", "--bogus"},
       "roku_sim: --outcome takes installed, identical, refused, auto or custom\n"},
  };
  for (const auto& c : cases) {
    SimProcess sim(c.args);
    EXPECT_EQ(sim.wait(), 2) << c.args[0];
    EXPECT_EQ(sim.stderrAll(), c.message + "Try roku_sim --help.\n");
  }
  // A setting refused inside the JSON is reported with the flag and the key, and without the
  // closing hint about --help that the cases above expect.
  SimProcess badJson({"--no-ssdp", "--ecp-port", "0", "--config", "{\"colour\":1}"});
  EXPECT_EQ(badJson.wait(), 2);
  EXPECT_EQ(badJson.stderrAll(), "roku_sim: --config: colour: unknown setting\n");
}

// Sets values by flag and reads them back from the control endpoint, which shows that each flag
// lands in the setting meant for it.
TEST(RokuSimCli, SettingFlagsReachTheSettings) {
  SimProcess sim({"--ecp-port", "0", "--installer-port", "0", "--console-port", "0", "--no-ssdp",
                  "--control-port", "0", "--password", "pw", "--name", "Den", "--model",
                  "Roku Express", "--serial", "S9", "--limited-mode", "--update-check-due", "577",
                  "--outcome", "auto", "--failure-message", "Install Failure: No manifest.",
                  "--page", "oldest"});
  const auto ready = sim.readLine();
  ASSERT_TRUE(ready) << sim.stderrAll();
  // The ports were given as 0, so the system picks them and the ready line is the only place to
  // learn them. The control address comes last, so the text from the last colon on is its port:
  // ":43210" completes the URL below.
  const auto at = ready->rfind(':');
  ASSERT_NE(at, std::string::npos) << *ready;
  platform::HttpClient http;
  const auto got = run(fetch(http, "GET", "http://127.0.0.1" + ready->substr(at) + "/config"));
  const auto config = boost::json::parse(got.body);
  // The one --name flag fills both device names, and --limited-mode takes no value.
  const std::vector<std::pair<std::string, boost::json::value>> expected = {
      {"password", "pw"},
      {"userDeviceName", "Den"},
      {"friendlyDeviceName", "Den"},
      {"modelName", "Roku Express"},
      {"serialNumber", "S9"},
      {"limitedMode", true},
      {"updateCheck", "577"},
      {"outcome", "auto"},
      {"failureMessage", "Install Failure: No manifest."},
      {"pageFormat", "oldest"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(config.at(key), value) << key;
  // The status must be 0: a process killed by the signal's default action would not have ended
  // normally.
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(), 0);
}

// A player inside the test holds a port and the program is told to use the same one. The other
// ports are 0 and SSDP is off, so the ECP port is the only one that can clash.
TEST(RokuSimCli, APortInUseEndsWithStatus1) {
  SimulatedPlayer holder;
  holder.start();
  SimProcess sim({"--no-ssdp", "--ecp-port", std::to_string(holder.ecpPort()), "--installer-port",
                  "0", "--console-port", "0"});
  EXPECT_EQ(sim.wait(), 1);
  EXPECT_NE(sim.stderrAll().find("roku_sim: cannot listen on 127.0.0.1:"), std::string::npos);
}

// Follows one process through its life: started with developer mode off, switched on through the
// control endpoint, sent an upload, asked for its records, cleared and stopped. The steps build on
// each other, so their order matters.
TEST(RokuSimCli, ServesUntilSigtermAndIsDrivenThroughTheControlEndpoint) {
  SimProcess sim({"--ecp-port", "0", "--installer-port", "0", "--console-port", "0", "--no-ssdp",
                  "--control-port", "0", "--name", "Den", "--model", "Roku Express",
                  "--password", "pw", "--developer-mode", "off", "--outcome", "refused", "--page",
                  "earlier", "--config", R"({"failureMessage":"Install Failure: No manifest."})"});
  const auto ready = sim.readLine();
  ASSERT_TRUE(ready) << sim.stderrAll();
  std::smatch m;
  // The groups hold the ECP, installer, console and control ports in that order; the third is
  // matched but not used, which is why the control address comes from group 4.
  ASSERT_TRUE(std::regex_match(
      *ready, m,
      std::regex(R"(roku_sim ready: ecp 127\.0\.0\.1:(\d+) installer 127\.0\.0\.1:(\d+) )"
                 R"(\(developer mode off\) console 127\.0\.0\.1:(\d+) ssdp off control 127\.0\.0\.1:(\d+))")))
      << *ready;
  const std::string ecp = "http://127.0.0.1:" + m[1].str();
  const std::string installer = "http://127.0.0.1:" + m[2].str();
  const std::string control = "http://127.0.0.1:" + m[4].str();
  platform::HttpClient http;

  const auto info = run(fetch(http, "GET", ecp + "/query/device-info"));
  EXPECT_NE(info.body.find("<user-device-name>Den</user-device-name>"), std::string::npos);
  EXPECT_NE(info.body.find("<model-name>Roku Express</model-name>"), std::string::npos);
  // With developer mode off the connection itself fails, so the client throws and there is no HTTP
  // status to check, although the ready line names the port.
  EXPECT_THROW(run(fetch(http, "GET", installer + "/")), platform::SocketError);

  auto changed = run(fetch(http, "POST", control + "/config", R"({"developerMode":true})"));
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(boost::json::parse(changed.body).at("developerMode"), true);
  const std::string channel = testing_support::channelZip();
  // Works on the installer address that refused above, so the change took effect in the running
  // process and kept the port.
  const auto up = run(testing::upload(http, installer, channel, "pw"));
  EXPECT_EQ(up.reply.status, 200);
  // A refused package still answers with status 200; the failure shows only in the page, here in
  // the earlier format. The text came through --config and the outcome and format through flags,
  // so both ways of setting were applied.
  EXPECT_NE(up.reply.body.find("'Set message content', 'Install Failure: No manifest.'"),
            std::string::npos);

  // A bad value is answered with status 400 and a reason that names the key and the value, and the
  // program goes on serving.
  const auto bad = run(fetch(http, "POST", control + "/config", R"({"outcome":"maybe"})"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(boost::json::parse(bad.body).at("error"), "outcome: unknown value \"maybe\"");

  const auto records = boost::json::parse(run(fetch(http, "GET", control + "/records")).body);
  const auto& list = records.as_array();
  ASSERT_GE(list.size(), 3u);
  // The upload is still the last record although a control request was made after it, so requests
  // to the control endpoint are not recorded among the player's own.
  const auto& post = list.back().as_object();
  EXPECT_EQ(post.at("method"), "POST");
  EXPECT_EQ(post.at("status"), 200);
  EXPECT_EQ(post.at("upload").at("digestVerified"), true);
  EXPECT_EQ(post.at("upload").at("fileSize"), channel.size());
  // Compared with a digest computed in the test, and the file is fetched whole below, so a
  // truncated or altered upload would show.
  EXPECT_EQ(post.at("upload").at("fileMd5").as_string(), md5Hex(channel));
  EXPECT_EQ(post.at("upload").at("fields").at(0).at("value"), "Replace");
  const auto file = run(fetch(http, "GET", control + "/records/" +
                                               std::to_string(post.at("id").as_int64()) + "/file"));
  EXPECT_EQ(file.body, channel);

  const auto state = boost::json::parse(run(fetch(http, "GET", control + "/state")).body);
  EXPECT_EQ(state.at("developerMode"), true);
  EXPECT_EQ(run(fetch(http, "DELETE", control + "/records")).status, 200);
  // The list is empty right after the DELETE, which therefore left no record of itself.
  EXPECT_EQ(run(fetch(http, "GET", control + "/records")).body, "[]\n");

  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(), 0);
}

TEST(RokuSimCli, SigintEndsItToo) {
  SimProcess sim({"--ecp-port", "0", "--installer-port", "0", "--console-port", "0", "--no-ssdp"});
  // Waits for the ready line before signalling; a signal sent earlier could arrive before the
  // program handles it and end the process by default, with another status.
  ASSERT_TRUE(sim.readLine());
  sim.signal(SIGINT);
  EXPECT_EQ(sim.wait(), 0);
}

}  // namespace
}  // namespace sim
