// The roku_sim program: its help, its flags, the ready line, the control
// endpoint and a clean end on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include <boost/json.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "roku_sim/simulated_player.h"
#include "roku_sim/test_client.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using platform::run;
using testing::fetch;

// roku_sim started as a child process with its output on pipes.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(out[0]);
      ::close(err[0]);
      std::vector<char*> argv;
      static std::string program = ROKU_SIM_BIN;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~SimProcess() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The next line of standard output, or none after `limit`.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto nl = outBuf_.find('\n'); nl != std::string::npos) {
        std::string line = outBuf_.substr(0, nl);
        outBuf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[1024];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      outBuf_.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  std::string stdoutRest() { return outBuf_ + readAll(out_); }
  std::string stderrAll() { return readAll(err_); }

  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status, or -1 when it has not ended within `limit`.
  int wait(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string outBuf_;
};

TEST(RokuSimCli, HelpListsTheFlags) {
  for (const char* flag : {"--help", "-h"}) {
    SimProcess sim({flag, "--bogus"});
    EXPECT_EQ(sim.wait(), 0);
    const std::string out = sim.stdoutRest();
    EXPECT_EQ(out.rfind("Usage: roku_sim [options]\n", 0), 0u) << out;
    for (const char* f : {"--address", "--ecp-port", "--installer-port", "--console-port",
                          "--ssdp-port", "--ssdp-interface", "--no-ssdp", "--control-port",
                          "--password", "--name", "--model", "--developer-mode", "--outcome",
                          "--page", "--config", "GET /records", "POST /config"}) {
      EXPECT_NE(out.find(f), std::string::npos) << f;
    }
  }
}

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
  };
  for (const auto& c : cases) {
    SimProcess sim(c.args);
    EXPECT_EQ(sim.wait(), 2) << c.args[0];
    EXPECT_EQ(sim.stderrAll(), c.message + "Try roku_sim --help.\n");
  }
  SimProcess badJson({"--no-ssdp", "--ecp-port", "0", "--config", "{\"colour\":1}"});
  EXPECT_EQ(badJson.wait(), 2);
  EXPECT_EQ(badJson.stderrAll(), "roku_sim: --config: colour: unknown setting\n");
}

TEST(RokuSimCli, APortInUseEndsWithStatus1) {
  SimulatedPlayer holder;
  holder.start();
  SimProcess sim({"--no-ssdp", "--ecp-port", std::to_string(holder.ecpPort()), "--installer-port",
                  "0", "--console-port", "0"});
  EXPECT_EQ(sim.wait(), 1);
  EXPECT_NE(sim.stderrAll().find("roku_sim: cannot listen on 127.0.0.1:"), std::string::npos);
}

TEST(RokuSimCli, ServesUntilSigtermAndIsDrivenThroughTheControlEndpoint) {
  SimProcess sim({"--ecp-port", "0", "--installer-port", "0", "--console-port", "0", "--no-ssdp",
                  "--control-port", "0", "--name", "Den", "--model", "Roku Express",
                  "--password", "pw", "--developer-mode", "off", "--outcome", "refused", "--page",
                  "earlier", "--config", R"({"failureMessage":"Install Failure: No manifest."})"});
  const auto ready = sim.readLine();
  ASSERT_TRUE(ready) << sim.stderrAll();
  std::smatch m;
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
  EXPECT_THROW(run(fetch(http, "GET", installer + "/")), platform::SocketError);

  auto changed = run(fetch(http, "POST", control + "/config", R"({"developerMode":true})"));
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(boost::json::parse(changed.body).at("developerMode"), true);
  const auto up = run(testing::upload(http, installer, "PK\x03\x04zip", "pw"));
  EXPECT_EQ(up.reply.status, 200);
  EXPECT_NE(up.reply.body.find("'Set message content', 'Install Failure: No manifest.'"),
            std::string::npos);

  const auto bad = run(fetch(http, "POST", control + "/config", R"({"outcome":"maybe"})"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(boost::json::parse(bad.body).at("error"), "outcome: unknown value \"maybe\"");

  const auto records = boost::json::parse(run(fetch(http, "GET", control + "/records")).body);
  const auto& list = records.as_array();
  ASSERT_GE(list.size(), 3u);
  const auto& post = list.back().as_object();
  EXPECT_EQ(post.at("method"), "POST");
  EXPECT_EQ(post.at("status"), 200);
  EXPECT_EQ(post.at("upload").at("digestVerified"), true);
  EXPECT_EQ(post.at("upload").at("fileSize"), 7);
  EXPECT_EQ(post.at("upload").at("fileMd5").as_string(), md5Hex("PK\x03\x04zip"));
  EXPECT_EQ(post.at("upload").at("fields").at(0).at("value"), "Replace");
  const auto file = run(fetch(http, "GET", control + "/records/" +
                                               std::to_string(post.at("id").as_int64()) + "/file"));
  EXPECT_EQ(file.body, "PK\x03\x04zip");

  const auto state = boost::json::parse(run(fetch(http, "GET", control + "/state")).body);
  EXPECT_EQ(state.at("developerMode"), true);
  EXPECT_EQ(run(fetch(http, "DELETE", control + "/records")).status, 200);
  EXPECT_EQ(run(fetch(http, "GET", control + "/records")).body, "[]\n");

  sim.signal(SIGTERM);
  EXPECT_EQ(sim.wait(), 0);
}

TEST(RokuSimCli, SigintEndsItToo) {
  SimProcess sim({"--ecp-port", "0", "--installer-port", "0", "--console-port", "0", "--no-ssdp"});
  ASSERT_TRUE(sim.readLine());
  sim.signal(SIGINT);
  EXPECT_EQ(sim.wait(), 0);
}

}  // namespace
}  // namespace sim
