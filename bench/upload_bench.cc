// Upload benchmark: a 64 MiB package into the simulated player on loopback,
// by the installer's own upload (bench_upload_client) and by curl --digest -F,
// in pairs run one right after the other, several rounds. Prints the median
// wall times, the median of the pairs' ratios, and the peak memory of each
// uploader.
//
//   bench_upload [ROUNDS] [MIB]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "random_zip.h"

namespace {

struct Measure {
  double seconds;
  long maxRssKiB;
  int status;
};

// Runs argv quietly and measures its wall time and peak resident memory.
Measure measure(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const long mib = argc > 2 ? std::atol(argv[2]) : 64;

  char dir[] = "/tmp/ri-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string file = std::string(dir) + "/package.zip";
  bench::writeRandomZip(file, mib);


  // The player, with system-chosen ports; its ready line names them.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  const pid_t sim = fork();
  if (sim == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    execl(ROKU_SIM_BIN, ROKU_SIM_BIN, "--ecp-port", "0", "--installer-port", "0",
          "--console-port", "0", "--no-ssdp", "--password", "bench",
          "--config", R"({"recordFileBytes":false})", nullptr);
    _exit(127);
  }
  close(pipeFds[1]);
  std::string ready;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') ready.push_back(c);
  const auto at = ready.find("installer 127.0.0.1:");
  if (at == std::string::npos) {
    std::fprintf(stderr, "roku_sim did not start: %s\n", ready.c_str());
    kill(sim, SIGTERM);
    return 1;
  }
  const std::string port = std::to_string(std::atoi(ready.c_str() + at + 20));
  const std::string url = "http://127.0.0.1:" + port + "/plugin_install";

  const std::vector<std::string> ours = {UPLOAD_CLIENT_BIN, "127.0.0.1", port, file, "bench"};
  const std::vector<std::string> curl = {
      "curl", "-sS", "--fail", "--digest", "-u", "rokudev:bench",
      "-F", "mysubmit=Replace", "-F", "archive=@" + file + ";type=application/octet-stream",
      "-o", "/dev/null", url};

  std::vector<double> oursSeconds, curlSeconds, ratios;
  long oursRss = 0, curlRss = 0;
  measure(ours);  // warm-up: page cache, first connections
  for (int i = 0; i < rounds; ++i) {
    const Measure a = measure(ours);
    const Measure b = measure(curl);
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "an upload failed (ours %d, curl %d)\n", a.status, b.status);
      kill(sim, SIGTERM);
      return 1;
    }
    oursSeconds.push_back(a.seconds);
    curlSeconds.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    std::printf("pair %2d            ours %.3f s, curl %.3f s, ratio %.3f\n", i + 1, a.seconds,
                b.seconds, a.seconds / b.seconds);
    oursRss = std::max(oursRss, a.maxRssKiB);
    curlRss = std::max(curlRss, b.maxRssKiB);
  }
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  unlink(file.c_str());
  rmdir(dir);

  // Each pair ran side by side in time, so the load of the machine weighs
  // on both of its runs alike.
  const double ratio = median(ratios);
  const double peakMiB = static_cast<double>(oursRss) / 1024.0;
  const double limitMiB = 32.0;
  std::printf("package            %ld MiB, %d rounds\n", mib, rounds);
  std::printf("median wall time   ours %.3f s, curl %.3f s\n", median(oursSeconds),
              median(curlSeconds));
  std::printf("median pair ratio  %.3f (target <= 1.00)\n", ratio);
  std::printf("peak memory        ours %.1f MiB (target <= %.1f MiB), curl %.1f MiB\n", peakMiB,
              limitMiB, static_cast<double>(curlRss) / 1024.0);
  return ratio <= 1.00 && peakMiB <= limitMiB ? 0 : 3;
}
