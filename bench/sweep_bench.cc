// Sweep benchmark: how long the sweep of one /24 takes when nobody answers
// the search.
//
//   bench_sweep [ROUNDS=3]
//
// Runs in a private network namespace of its own (needs root), linked by a
// veth pair to one further namespace ("lan", 10.3.0.0/24): this computer is
// 10.3.0.1, three roku_sim players that do not answer SSDP are 10.3.0.2 to
// 10.3.0.4, and the other 250 addresses have nobody behind them, so that
// every request to them waits for its whole 1 s limit, as on a real home
// network. Each round sweeps the interfaces' /24 and must find exactly the
// three players. Prints each round's time; exits 3 when a round missed a
// player or took longer than 5 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/interfaces.h"
#include "roku/finding/sweep.h"
#include "support/peer_networks.h"
#include "support/private_network.h"
#include "support/program_run.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  constexpr double kTarget = 5.0;

  std::string whyNot;
  if (!testing_support::enterPrivateNetwork(&whyNot)) {
    std::fprintf(stderr, "needs a private network namespace: %s\n", whyNot.c_str());
    return 1;
  }
  testing_support::PeerNetworks peers;
  if (!peers.add({.name = "lan",
                  .here = "10.3.0.1/24",
                  .there = {"10.3.0.2/24", "10.3.0.3/24", "10.3.0.4/24"}}) ||
      !peers.onlyOurInterfaces()) {
    std::fprintf(stderr, "cannot make the peer network, or a stranger interface is here\n");
    return 1;
  }
  std::vector<std::unique_ptr<testing_support::BackgroundProgram>> sims;
  const std::vector<std::string> players = {"10.3.0.2", "10.3.0.3", "10.3.0.4"};
  for (const auto& address : players) {
    sims.push_back(std::make_unique<testing_support::BackgroundProgram>(
        peers.runner(),
        peers.runnerArgs("lan", ROKU_SIM_BIN, {"--address", address, "--no-ssdp"}),
        "roku_sim ready:"));
    if (!sims.back()->ready()) {
      std::fprintf(stderr, "a roku_sim did not start\n");
      return 1;
    }
  }

  const auto targets = roku::sweepTargets(platform::ipv4Interfaces());
  std::printf("sweeping %zu addresses, %zu players among them\n", targets.size(), players.size());
  bool ok = true;
  double slowest = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto begin = std::chrono::steady_clock::now();
    const auto found = platform::run(roku::sweepHosts(targets));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    slowest = std::max(slowest, seconds);
    std::printf("round %d: %.3f s, %zu found\n", r + 1, seconds, found.size());
    if (found != players) ok = false;
  }
  std::printf("slowest %.3f s (target %.1f s)%s\n", slowest, kTarget,
              ok ? "" : "; a round missed a player");
  return ok && slowest <= kTarget ? 0 : 3;
}
