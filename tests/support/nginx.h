// nginx as a test's web server: run in the foreground from a folder of the
// test's own (its configuration, certificates, logs), stopped with the object.
//
//   NginxProcess nginx;
//   std::string error = nginx.start(dir, {"127.0.0.21"});   // empty: serving
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// Whether a TCP connection to address:port can be made now.
bool acceptsConnections(const std::string& address, int port);

// Runs each command through the shell, its output appended to `log`. Gives
// the empty text when all succeeded, else the failed command and the log.
std::string runCommands(const std::vector<std::string>& commands, const std::string& log);

// The start of a test server's nginx.conf, up to its server blocks: in the
// foreground, its pid, logs and temporary files under DIR (a placeholder
// for the caller to replace), files served from DIR/www, JSON and zip files
// with their types. `logFormat`: the format of DIR/access.log's lines
// (nginx's own when empty). The caller adds the server blocks and the
// closing brace of `http`.
std::string nginxConfigHead(const std::string& logFormat = {});

// Makes in `dir` a throw-away CA named `caName` (ca.pem, ca.key) and a
// server certificate for `host` that it signs (server.pem, server.key).
// Gives the empty text when they are made, else what runCommands gives.
std::string makeTestCertificates(const std::string& dir, const std::string& host,
                                 const std::string& caName);

class NginxProcess {
 public:
  NginxProcess() = default;
  ~NginxProcess() { stop(); }
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  // Starts /usr/sbin/nginx with prefix `dir` and configuration dir/nginx.conf
  // (which should log to dir/error.log) and waits up to 10 s until port 443
  // of every address in `listening` takes connections. Gives the empty text
  // when it serves, else what went wrong.
  std::string start(const std::string& dir, const std::vector<std::string>& listening);
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
