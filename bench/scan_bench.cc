// Scan benchmark: the browser installer's "/api/scan" with many simulated
// players answering on one network.
//
//   bench_scan [PLAYERS=32] [ROUNDS=5]
//
// Runs in a private network namespace of its own (needs root): PLAYERS
// roku_sim programs on 127.0.0.2, 127.0.0.3, ... at the player's standard
// ports, each answering the SSDP search, and roku_installer --no-browser.
// Each round posts "/api/scan" and times the reply, which must list every
// player under its own name. Prints the times; exits 3 when the slowest scan
// took longer than the 3 s discovery wait plus 0.5 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child.h"
#include "support/private_network.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Child;
using bench::readLine;
using bench::start;
using bench::stop;

// One request on a fresh connection; gives the reply's body.
std::string call(std::uint16_t port, const std::string& token, const std::string& path,
                 const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(1);
  const std::string request = "POST " + path + " HTTP/1.1\r\nhost: 127.0.0.1:" +
                              std::to_string(port) + "\r\nx-token: " + token +
                              "\r\nconnection: close\r\ncontent-length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char chunk[16384];
  for (;;) {
    const auto n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  const auto headEnd = reply.find("\r\n\r\n");
  return headEnd == std::string::npos ? std::string() : reply.substr(headEnd + 4);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int players = argc > 1 ? std::atoi(argv[1]) : 32;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  std::string whyNot;
  if (!testing_support::enterPrivateNetwork(&whyNot)) {
    std::fprintf(stderr, "needs a private network namespace: %s\n", whyNot.c_str());
    return 1;
  }

  std::vector<Child> sims;
  for (int i = 0; i < players; ++i) {
    const std::string address = "127.0.0." + std::to_string(2 + i);
    sims.push_back(start({ROKU_SIM_BIN, "--address", address, "--name",
                          "Player " + std::to_string(i + 1), "--serial",
                          "BENCH" + std::to_string(1000 + i)}));
  }
  for (auto& sim : sims) {
    const auto ready = readLine(sim.out);
    if (!ready || ready->rfind("roku_sim ready:", 0) != 0) {
      std::fprintf(stderr, "a roku_sim did not start\n");
      for (auto& s : sims) stop(s);
      return 1;
    }
  }

  Child installer = start({ROKU_INSTALLER_BIN, "--no-browser"});
  std::string address;
  for (int i = 0; i < 4; ++i) address = readLine(installer.out).value_or("");
  const auto portAt = address.find("127.0.0.1:");
  const auto tokenAt = address.find("?t=");
  if (portAt == std::string::npos || tokenAt == std::string::npos) {
    std::fprintf(stderr, "no page address from roku_installer: %s\n", address.c_str());
    for (auto& s : sims) stop(s);
    return 1;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(address.c_str() + portAt + 10));
  const std::string token = address.substr(tokenAt + 3);

  std::vector<double> seconds;
  bool complete = true;
  for (int r = 0; r < rounds; ++r) {
    const auto begin = Clock::now();
    const std::string reply = call(port, token, "/api/scan", "{}");
    seconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
    // Every player, labelled with the name it gave.
    const std::size_t found = occurrences(reply, R"("host":)");
    const std::size_t named = occurrences(reply, R"("label":"Player )");
    if (found != static_cast<std::size_t>(players) || named != found) {
      std::fprintf(stderr, "round %d: %zu hosts, %zu named: %s\n", r + 1, found, named,
                   reply.c_str());
      complete = false;
    }
  }
  call(port, token, "/api/quit", "{}");
  waitpid(installer.pid, nullptr, 0);
  for (auto& s : sims) stop(s);

  std::printf("rounds        ");
  for (double t : seconds) std::printf(" %.3f", t);
  std::printf(" s\n");
  std::sort(seconds.begin(), seconds.end());
  std::printf("players        %d, each answering the search and its device information\n",
              players);
  std::printf("/api/scan      %d rounds: min %.3f s, median %.3f s, max %.3f s (target <= 3.500 s)\n",
              rounds, seconds.front(), seconds[seconds.size() / 2], seconds.back());
  return complete && seconds.back() <= 3.5 ? 0 : 3;
}
