// Several players in one run: terminal mode installing the newest release
// on three simulated players with "all" (here: one --ip list), against three
// runs that each install on one player, downloading the release each time.
//
//   bench_several_players [ROUNDS=5] [MIB=5]
//
// Runs in a private network namespace of its own (needs root): nginx serves
// the release feed and a MIB MiB channel over HTTPS at the build's feed host
// (a CA made for the run, trusted through SSL_CERT_FILE), and three roku_sim
// programs listen on 127.0.0.2 to 127.0.0.4 at the player's standard ports.
// Each round, every player reset before each run (so that each install is a
// first one):
//   - one player at a time, downloading (three runs);
//   - one player at a time, from the same file with --zip (three runs), for
//     what a download costs: their difference;
//   - the three players in one run, downloading.
// Prints the medians; exits 3 when the run for three took longer than the
// three single runs minus two downloads, or when any run failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "random_zip.h"
#include "support/private_network.h"
#include "support/program_run.h"
#include "support/release_server.h"
#include "support/sim_players.h"
#include "support/temp_dir.h"
#include "support/text_files.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kAddresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " / " + five;
}

// The host of https://HOST/releases.json.
std::string feedHost() {
  const std::string url = ROKU_INSTALLER_FEED_URL;
  const auto start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool failed = false;

// One run of the installer with `args`, every player reset before it; its
// wall time in seconds.
double timed(const std::vector<std::string>& args) {
  for (const auto& address : kAddresses) testing_support::simControl(address, "/reset", "POST");
  testing_support::TempDir state;
  testing_support::ProgramSpec spec;
  spec.program = ROKU_INSTALLER_BIN;
  spec.args = args;
  spec.env = {{"XDG_STATE_HOME", state.path()}};
  const auto begin = Clock::now();
  const testing_support::ProgramRun run = testing_support::runProgram(spec);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (run.status != 0) {
    std::fprintf(stderr, "run failed (status %d):\n%s%s\n", run.status, run.out.c_str(),
                 run.err.c_str());
    failed = true;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const long mib = argc > 2 ? std::atol(argv[2]) : 5;

  std::string whyNot;
  if (!testing_support::enterPrivateNetwork(&whyNot)) {
    std::fprintf(stderr, "needs a private network namespace: %s\n", whyNot.c_str());
    return 1;
  }
  const std::string loadBefore = loadAverage();

  testing_support::TempDir dir;
  const std::string zip = dir.path() + "/velvetcast-bench-roku.zip";
  bench::writeRandomZip(zip, mib);
  testing_support::ReleaseServer feed;
  const std::string asset = "velvetcast-bench-roku.zip";
  if (const std::string error =
          feed.start(feedHost(), asset, "v1.0.1", testing_support::readFile(zip));
      !error.empty()) {
    std::fprintf(stderr, "the release server did not start: %s\n", error.c_str());
    return 1;
  }
  testing_support::useHostsFile("127.0.0.1 localhost\n" + feed.hostsLine());

  std::vector<testing_support::Player> list;
  for (const auto& address : kAddresses) {
    list.push_back({address, {"--no-ssdp", "--config", R"({"recordFileBytes":false})"}});
  }
  testing_support::Players players(list);
  if (!players.ready()) {
    std::fprintf(stderr, "a roku_sim did not start\n");
    return 1;
  }

  const std::vector<std::string> common = {"--password", "1234", "--no-launch"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return args;
  };
  std::vector<double> singles, fromFile, together;
  for (int r = 0; r < rounds; ++r) {
    double sum = 0;
    double sumFile = 0;
    for (const auto& address : kAddresses) {
      sum += timed(with({"--ip", address}));
      sumFile += timed(with({"--ip", address, "--zip", zip}));
    }
    singles.push_back(sum);
    fromFile.push_back(sumFile);
    const std::string all = kAddresses[0] + "," + kAddresses[1] + "," + kAddresses[2];
    together.push_back(timed(with({"--ip", all})));
  }
  const int downloads = feed.requests("/files/" + asset);

  const double single = median(singles);
  const double download = std::max(0.0, (single - median(fromFile)) / 3);
  const double target = single - 2 * download;
  const double all = median(together);
  std::printf("package         %ld MiB, %d rounds, %d downloads served (expected %d)\n", mib,
              rounds, downloads, rounds * 4);
  std::printf("three singles   median %.3f s (each round: the sum of three runs)\n", single);
  std::printf("  with --zip    median %.3f s, so one download ~ %.3f s\n", median(fromFile),
              download);
  std::printf("one run, three  median %.3f s (target <= %.3f s)\n", all, target);
  std::printf("load average    %s before, %s after (1 / 5 min)\n", loadBefore.c_str(),
              loadAverage().c_str());
  if (downloads != rounds * 4) failed = true;
  return !failed && all <= target ? 0 : 3;
}
