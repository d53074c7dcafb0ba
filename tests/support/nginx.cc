/*
 * Runs a real nginx as a child of the test process and prepares the certificates and configuration
 * text it needs. The caller makes the certificates, completes the text from nginxConfigHead() and
 * writes it as nginx.conf, all in one directory, before NginxProcess::start() launches the server
 * there. Failures come back as text with the relevant log attached, and an empty string means
 * success. The process id kept by start() is what stop() later signals and reaps.
 */
#include "support/nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "support/text_files.h"

namespace testing_support {

namespace {
constexpr const char* kNginx = "/usr/sbin/nginx";
}  // namespace

bool acceptsConnections(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return ok;
}

// Runs the commands in order through the shell and stops at the first non-zero status, since later
// ones may need the files of earlier ones. The log is appended to, so the returned text also holds
// the output of the commands before the failure.
std::string runCommands(const std::vector<std::string>& commands, const std::string& log) {
  for (const auto& command : commands) {
    if (std::system((command + " >>" + log + " 2>&1").c_str()) != 0) {
      return "failed: " + command + "\n" + readFile(log);
    }
  }
  return "";
}

std::string nginxConfigHead(const std::string& logFormat) {
  const std::string log = logFormat.empty()
                              ? "  access_log DIR/access.log;\n"
                              : "  log_format lines '" + logFormat +
                                    "';\n  access_log DIR/access.log lines;\n";
  // With no daemon and no master process, the forked child is itself the server, so its pid is the
  // right one to watch and signal. The http block stays open: the caller adds its servers and the
  // closing brace, and replaces DIR.
  return "master_process off;\n"
         "daemon off;\n"
         "pid DIR/nginx.pid;\n"
         "error_log DIR/error.log warn;\n"
         "events { worker_connections 64; }\n"
         "http {\n" +
         log +
         "  client_body_temp_path DIR/temp/body;\n"
         "  proxy_temp_path DIR/temp/proxy;\n"
         "  fastcgi_temp_path DIR/temp/fastcgi;\n"
         "  uwsgi_temp_path DIR/temp/uwsgi;\n"
         "  scgi_temp_path DIR/temp/scgi;\n"
         "  types { application/json json; application/zip zip; }\n"
         "  default_type application/octet-stream;\n"
         "  root DIR/www;\n";
}

std::string makeTestCertificates(const std::string& dir, const std::string& host,
                                 const std::string& caName) {
  // The temporary stream closes at the end of this statement, so the extensions are on disk before
  // openssl reads them.
  std::ofstream(dir + "/server.ext") << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                                     << "subjectAltName=DNS:" << host << "\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string& d = dir;
  return runCommands(
      {
          "openssl req -x509" + ec + " -days 2 -subj '/CN=" + caName + "' -keyout " + d +
              "/ca.key -out " + d + "/ca.pem",
          "openssl req" + ec + " -subj '/CN=" + host + "' -keyout " + d + "/server.key -out " +
              d + "/server.csr",
          "openssl x509 -req -days 2 -set_serial 2 -in " + d + "/server.csr -CA " + d +
              "/ca.pem -CAkey " + d + "/ca.key -extfile " + d + "/server.ext -out " + d +
              "/server.pem",
      },
      d + "/openssl.log");
}

std::string NginxProcess::start(const std::string& dir, const std::vector<std::string>& listening) {
  using namespace std::chrono_literals;
  if (::access(kNginx, X_OK) != 0) return std::string("nginx is not installed at ") + kNginx;
  pid_ = ::fork();
  if (pid_ < 0) return "fork failed";
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string conf = dir + "/nginx.conf";
    ::execl(kNginx, "nginx", "-p", dir.c_str(), "-c", conf.c_str(), nullptr);
    ::_exit(127);
  }
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid() has already reaped the child; forgetting the pid keeps stop() from signalling an
      // unrelated process that reuses it.
      pid_ = -1;
      return "nginx ended at once:\n" + readFile(dir + "/error.log");
    }
    bool all = true;
    for (const auto& address : listening) all = all && acceptsConnections(address, 443);
    if (all) return "";
    std::this_thread::sleep_for(20ms);
  }
  return "nginx did not start listening:\n" + readFile(dir + "/error.log");
}

void NginxProcess::stop() {
  // Also keeps -1 away from kill(), which would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace testing_support
