// Status latency benchmark: how fast the browser installer answers
// "/api/status" while it sends a large package to the simulated player,
// against the same load on an idle installer.
//
//   bench_status_latency [SAMPLES=3000] [MIB=64]
//
// Runs in a private network namespace of its own (needs root): roku_sim on
// 127.0.0.2 at the player's standard ports, roku_installer --zip PACKAGE
// --no-browser --no-launch, and this program as the page, polling the status
// over one keep-alive connection with a 2 ms pause between polls. Busy
// samples are taken while installs run (one after another until there are
// enough). Prints the latency percentiles of both phases and the installer's
// peak resident memory; then the page sends a zip of 1.4 million entries
// (POST /api/package) while the status is polled, and the time to its
// refusal and the slowest poll meanwhile are printed; then a terminal
// install of the package (roku_installer --ip ...) is measured for its peak
// resident memory. Exits 3 when a target is missed: installing p99 <= 5 ms
// and max <= 20 ms, both installs' peak memory <= 32 MiB, the hostile zip
// refused within 1 s with no poll over 20 ms meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "random_zip.h"
#include "support/private_network.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Child;
using bench::readLine;
using bench::start;
using bench::stop;

// One keep-alive connection to the installer, as the page holds it.
class Connection {
 public:
  Connection(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(1);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { close(fd_); }

  // Sends one request and gives the reply's body.
  std::string call(const std::string& method, const std::string& path, const std::string& body) {
    std::string request = method + " " + path + " HTTP/1.1\r\nhost: 127.0.0.1:" +
                          std::to_string(port_) + "\r\nx-token: " + token_ + "\r\n";
    if (method == "POST") request += "content-length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      std::fprintf(stderr, "send failed\n");
      std::exit(1);
    }
    for (;;) {
      const auto headEnd = buffer_.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const auto at = buffer_.find("Content-Length: ");
        const std::size_t length = std::strtoul(buffer_.c_str() + at + 16, nullptr, 10);
        if (buffer_.size() >= headEnd + 4 + length) {
          std::string reply = buffer_.substr(headEnd + 4, length);
          buffer_.erase(0, headEnd + 4 + length);
          return reply;
        }
      }
      char chunk[16384];
      const auto n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        std::fprintf(stderr, "the installer closed the connection\n");
        std::exit(1);
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::uint16_t port_;
  std::string token_;
  std::string buffer_;
};

struct Percentiles {
  double p50, p90, p99, max;
};

Percentiles percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  return {at(0.50), at(0.90), at(0.99), ms.back()};
}

// One status poll; gives its latency in milliseconds and the reply.
double poll(Connection& c, std::string* reply) {
  const auto begin = Clock::now();
  *reply = c.call("GET", "/api/status", "");
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// The peak resident memory of a running process, in MiB (VmHWM).
double peakMiBOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return -1;
}

// A zip whose central directory lists `entries` entries (ZIP64 end records),
// all naming "a" and pointing at the one empty stored entry at the start:
// 47 bytes an entry, so 1.4 million fit in the page's 64 MiB.
std::string manyEntriesZip(std::uint64_t entries) {
  auto put = [](std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
  };
  std::string zip;
  put(zip, 0x04034b50, 4);
  put(zip, 20, 2);
  put(zip, 0, 2 + 2 + 2 + 2 + 4 + 4 + 4);
  put(zip, 1, 2);
  put(zip, 0, 2);
  zip += "a";
  const std::uint64_t directory = zip.size();
  std::string record;
  put(record, 0x02014b50, 4);
  put(record, 20, 2);
  put(record, 20, 2);
  put(record, 0, 2 + 2 + 2 + 2 + 4 + 4 + 4);
  put(record, 1, 2);
  put(record, 0, 2 + 2 + 2 + 2 + 4 + 4);
  record += "a";
  zip.reserve(zip.size() + record.size() * entries + 100);
  for (std::uint64_t i = 0; i < entries; ++i) zip += record;
  const std::uint64_t size = zip.size() - directory;
  const std::uint64_t end64 = zip.size();
  put(zip, 0x06064b50, 4);
  put(zip, 44, 8);
  put(zip, 45, 2);
  put(zip, 45, 2);
  put(zip, 0, 4 + 4);
  put(zip, entries, 8);
  put(zip, entries, 8);
  put(zip, size, 8);
  put(zip, directory, 8);
  put(zip, 0x07064b50, 4);
  put(zip, 0, 4);
  put(zip, end64, 8);
  put(zip, 1, 4);
  put(zip, 0x06054b50, 4);
  put(zip, 0, 2 + 2);
  put(zip, 0xFFFF, 2);
  put(zip, 0xFFFF, 2);
  put(zip, 0xFFFFFFFF, 4);
  put(zip, 0xFFFFFFFF, 4);
  put(zip, 0, 2);
  return zip;
}

// Runs argv to its end, its output dropped; gives its peak resident memory
// in MiB (its VmHWM, read every 2 ms while it runs, once it runs the
// program: the rusage of a child, and its VmHWM before the exec, count the
// memory of this process, which it was made from), and its exit status in
// *status.
double runForPeakMiB(const std::vector<std::string>& argv, int* status) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  double peak = 0;
  int raw = 0;
  // Until the exec, the child is this process's copy: only the program's
  // own memory counts.
  const std::string program = argv[0].substr(argv[0].rfind('/') + 1).substr(0, 15);
  const auto isProgram = [&] {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == program;
  };
  for (;;) {
    if (isProgram()) peak = std::max(peak, peakMiBOf(pid));
    if (waitpid(pid, &raw, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t samples = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
  const long mib = argc > 2 ? std::atol(argv[2]) : 64;
  const auto pause = std::chrono::milliseconds(2);

  std::string whyNot;
  if (!testing_support::enterPrivateNetwork(&whyNot)) {
    std::fprintf(stderr, "needs a private network namespace: %s\n", whyNot.c_str());
    return 1;
  }

  char dir[] = "/tmp/ri-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  // The installs remember the player: here, not in the user's state folder.
  ::setenv("XDG_STATE_HOME", dir, 1);
  const std::string file = std::string(dir) + "/velvetcast-roku.zip";
  bench::writeRandomZip(file, mib);


  Child player = start({ROKU_SIM_BIN, "--address", "127.0.0.2", "--no-ssdp", "--password",
                        "bench", "--config", R"({"recordFileBytes":false})"});
  const auto ready = readLine(player.out);
  if (!ready || ready->rfind("roku_sim ready:", 0) != 0) {
    std::fprintf(stderr, "roku_sim did not start\n");
    return 1;
  }
  Child installer = start({ROKU_INSTALLER_BIN, "--zip", file, "--no-browser", "--no-launch"});
  std::string address;
  for (int i = 0; i < 4; ++i) address = readLine(installer.out).value_or("");
  const auto portAt = address.find("127.0.0.1:");
  const auto tokenAt = address.find("?t=");
  if (portAt == std::string::npos || tokenAt == std::string::npos) {
    std::fprintf(stderr, "no page address from roku_installer: %s\n", address.c_str());
    stop(player);
    return 1;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(address.c_str() + portAt + 10));
  Connection page(port, address.substr(tokenAt + 3));
  std::string reply;

  // Idle: the same polling, nothing else going on.
  std::vector<double> idle;
  for (std::size_t i = 0; i < samples; ++i) {
    idle.push_back(poll(page, &reply));
    std::this_thread::sleep_for(pause);
  }

  // Busy: polls while installs run.
  std::vector<double> busy;
  std::vector<double> installSeconds;
  while (busy.size() < samples) {
    reply = page.call("POST", "/api/install", R"({"host":"127.0.0.2","password":"bench","again":true})");
    if (reply != R"({"started":true})") {
      std::fprintf(stderr, "install not started: %s\n", reply.c_str());
      return 1;
    }
    const auto begin = Clock::now();
    for (;;) {
      const double ms = poll(page, &reply);
      if (reply.find(R"("state":"running")") == std::string::npos) break;
      busy.push_back(ms);
      std::this_thread::sleep_for(pause);
    }
    if (reply.find(R"("state":"done")") == std::string::npos) {
      std::fprintf(stderr, "install failed: %s\n", reply.c_str());
      return 1;
    }
    installSeconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  const double browserPeak = peakMiBOf(installer.pid);

  // The page sends a zip of 1.4 million entries; the status is polled
  // meanwhile on the page's own connection.
  const std::string hostile = manyEntriesZip(1400000);
  Connection sender(port, address.substr(tokenAt + 3));
  double refusedAfter = -1;
  std::string refusal;
  std::thread sending([&] {
    const auto begin = Clock::now();
    refusal = sender.call("POST", "/api/package?name=many.zip", hostile);
    refusedAfter = std::chrono::duration<double>(Clock::now() - begin).count();
  });
  std::vector<double> meanwhile;
  while (refusedAfter < 0) {
    meanwhile.push_back(poll(page, &reply));
    std::this_thread::sleep_for(pause);
  }
  sending.join();
  const double hostilePeak = peakMiBOf(installer.pid);

  page.call("POST", "/api/quit", "{}");
  waitpid(installer.pid, nullptr, 0);

  // The terminal's install of the same package, on its own, into a player
  // that does not hold it yet.
  stop(player);
  player = start({ROKU_SIM_BIN, "--address", "127.0.0.2", "--no-ssdp", "--password", "bench",
                  "--config", R"({"recordFileBytes":false})"});
  if (readLine(player.out).value_or("").rfind("roku_sim ready:", 0) != 0) return 1;
  int terminalStatus = 0;
  const double terminalPeak = runForPeakMiB(
      {ROKU_INSTALLER_BIN, "--ip", "127.0.0.2", "--password", "bench", "--no-launch", "--zip", file},
      &terminalStatus);
  // The same zip given with --zip: refused before the page opens.
  const std::string many = std::string(dir) + "/many.zip";
  {
    std::ofstream out(many, std::ios::binary);
    out << hostile;
  }
  const auto zipBegin = Clock::now();
  int zipStatus = 0;
  const double zipPeak =
      runForPeakMiB({ROKU_INSTALLER_BIN, "--zip", many, "--no-browser"}, &zipStatus);
  const double zipSeconds = std::chrono::duration<double>(Clock::now() - zipBegin).count();
  stop(player);
  unlink(many.c_str());
  unlink(file.c_str());
  rmdir(dir);

  const Percentiles a = percentiles(idle);
  const Percentiles b = percentiles(busy);
  double total = 0;
  for (double s : installSeconds) total += s;
  std::printf("package        %ld MiB; %zu installs, %.2f s each on average\n", mib,
              installSeconds.size(), total / static_cast<double>(installSeconds.size()));
  std::printf("/api/status    %zu polls each, 2 ms apart, one keep-alive connection\n", samples);
  std::printf("               p50      p90      p99      max (ms)\n");
  std::printf("idle       %8.3f %8.3f %8.3f %8.3f\n", a.p50, a.p90, a.p99, a.max);
  std::printf("installing %8.3f %8.3f %8.3f %8.3f   (target p99 <= 5 ms, max <= 20 ms)\n",
              b.p50, b.p90, b.p99, b.max);
  const Percentiles h = percentiles(meanwhile);
  std::printf("1.4 million entries (%.1f MiB): refused after %.3f s (target < 1 s): %s\n",
              static_cast<double>(hostile.size()) / (1 << 20), refusedAfter, refusal.c_str());
  std::printf("  meanwhile  %8.3f %8.3f %8.3f %8.3f   (%zu polls; target max <= 20 ms)\n", h.p50,
              h.p90, h.p99, h.max, meanwhile.size());
  std::printf("peak memory    browser mode %.1f MiB after the installs, %.1f MiB after the hostile "
              "zip; terminal install %.1f MiB (exit %d) (target <= 32 MiB)\n",
              browserPeak, hostilePeak, terminalPeak, terminalStatus);
  std::printf("--zip of it     refused (exit %d) after %.3f s, peak memory %.1f MiB (target < 1 s)\n",
              zipStatus, zipSeconds, zipPeak);
  const bool met = zipStatus == 1 && zipSeconds < 1.0 && b.p99 <= 5.0 && b.max <= 20.0 && browserPeak <= 32.0 && terminalPeak <= 32.0 &&
                   terminalStatus == 0 && refusedAfter < 1.0 && h.max <= 20.0;
  return met ? 0 : 3;
}
