// curl as the independent Digest client: a real, widely used implementation of
// RFC 2617 uploads to the simulator, which must accept it with the right
// password and refuse it with a wrong one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "roku_sim/simulated_player.h"
#include "roku_sim/test_client.h"
#include "support/temp_dir.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// Wraps the string in single quotes, inside which the shell treats every character literally. A
// single quote can't appear there, so each one closes the quoting, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// An exitStatus of -1 means that popen gave no pipe; otherwise it is the raw wait status from
// pclose, which is 0 only when curl exited with 0.
struct CurlRun {
  int exitStatus = -1;
  std::string output;  // what -w printed
};

// Runs curl on another thread while the loop serves the player on this one.
CurlRun runCurl(const std::vector<std::string>& args) {
  std::string command = "curl";
  for (const auto& a : args) command += " " + shellQuote(a);
  // Folds curl's error text into the captured output, so a failed run shows its reason in the
  // expectation message.
  command += " 2>&1";
  CurlRun result;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buf[512];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
      result.exitStatus = ::pclose(pipe);
    }
    // Set last, after the output and the exit status are written. The waiting thread reads the
    // result only after the join.
    done = true;
  });
  // The wait has to run the event loop, because the player answers curl from this thread; blocking
  // here would leave curl without a server. The 60 seconds leave room for curl's own limit of 30.
  testing::runUntil([&] { return done.load(); }, 60s);
  worker.join();
  return result;
}

class CurlDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the player is not started.
    if (std::system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
    player.start();
  }

  // Uploads `file` the way a developer would by hand; gives the HTTP status.
  std::string curlUpload(const std::string& file, const std::string& password) {
    // The reply body goes to a file, so the output holds just the status code of the last
    // response. curl exits with 0 on a 401 too, as no fail option is given.
    const auto run = runCurl({"-sS", "--max-time", "30", "--digest", "-u", "rokudev:" + password,
                              "-F", "mysubmit=Replace", "-F",
                              "archive=@" + file + ";type=application/octet-stream", "-o",
                              dir.path() + "/reply.html", "-w", "%{http_code}",
                              player.installerUrl() + "/plugin_install"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    return run.output;
  }

  // Searches from the newest record back, because one curl run may leave several: the request that
  // drew the challenge comes before the one that answers it.
  const Record& lastUpload() const {
    for (auto it = player.records().rbegin(); it != player.records().rend(); ++it) {
      if (it->method == "POST") return *it;
    }
    throw std::runtime_error("no upload recorded");
  }

  testing_support::TempDir dir;
  SimulatedPlayer player;
};

TEST_F(CurlDigestTest, RightPasswordIsAcceptedAndWrongOneRefused) {
  struct Case {
    const char* name;
    bool qop;
    std::optional<std::string> opaque;
    std::size_t fileSize;
  };
  const std::vector<Case> cases = {
      {"rfc 2617 with qop=auth", true, std::nullopt, 5000},
      {"rfc 2069 without qop", false, std::nullopt, 5000},
      {"with opaque", true, "0123456789abcdef", 5000},
      {"large file, sent after 100-continue", true, std::nullopt, 3 * 1024 * 1024 + 17},
  };
  for (const auto& c : cases) {
    player.config().qop = c.qop;
    player.config().opaque = c.opaque;
    // Starts with the ZIP signature, then derives each byte from its position: at size 4 it is 524
    // % 251 = 22. The same bytes come out on each run, and a lost or shifted block would show in
    // the comparison below.
    std::string bytes = "PK\x03\x04";
    while (bytes.size() < c.fileSize) bytes += static_cast<char>((bytes.size() * 131) % 251);
    const std::string file = dir.write("channel.zip", bytes);

    EXPECT_EQ(curlUpload(file, "1234"), "200") << c.name;
    const Record& ok = lastUpload();
    ASSERT_TRUE(ok.upload) << c.name;
    EXPECT_EQ(ok.status, 200) << c.name;
    EXPECT_TRUE(ok.upload->digestVerified) << c.name << ": " << ok.upload->digestProblem;
    EXPECT_EQ(ok.upload->field("mysubmit"), "Replace") << c.name;
    EXPECT_EQ(ok.upload->fileField, "archive") << c.name;
    EXPECT_EQ(ok.upload->fileName, "channel.zip") << c.name;
    EXPECT_EQ(ok.upload->fileContentType, "application/octet-stream") << c.name;
    EXPECT_TRUE(ok.upload->fileBytes == bytes) << c.name;

    // The wrong password differs only by one added digit, so the refusal has to come from the
    // digest comparison.
    EXPECT_EQ(curlUpload(file, "12345"), "401") << c.name;
    const Record& refused = lastUpload();
    EXPECT_EQ(refused.status, 401) << c.name;
    EXPECT_FALSE(refused.upload->digestVerified) << c.name;
    EXPECT_EQ(refused.upload->digestProblem, "wrong response") << c.name;
  }
}

}  // namespace
}  // namespace sim
