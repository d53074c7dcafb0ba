/*
 * Builds a small HTTPS site in a temporary folder and runs nginx on it. start() makes the
 * certificates first, then the folders, files and configuration that nginx needs, and points
 * OpenSSL's environment variables at the new CA before nginx starts. requests() later reads the
 * access log in the same folder.
 */
#include "support/release_server.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/text_files.h"

namespace testing_support {

std::string ReleaseServer::start(const std::string& host, const std::string& assetName,
                                 const std::string& tag, const std::string& bytes) {
  host_ = host;
  const std::string& d = dir_.path();
  if (std::string failed = makeTestCertificates(d, host_, "release feed test CA");
      !failed.empty()) {
    return "openssl " + failed;
  }
  // /no-certs stays empty: as SSL_CERT_DIR it offers no further CAs.
  for (const char* sub : {"/www", "/www/files", "/temp", "/no-certs"}) {
    std::filesystem::create_directories(d + sub);
  }
  dir_.write("www/files/" + assetName, bytes);
  dir_.write("www/releases.json", R"([{"tag_name":")" + tag + R"(","assets":[{"name":")" +
                                      assetName + R"(","browser_download_url":"https://)" +
                                      host_ + "/files/" + assetName + R"("}]}])");
  dir_.write("nginx.conf", replaceAll(nginxConfigHead("$request_uri") + R"(  server {
    listen 127.0.0.21:443 ssl;
    ssl_certificate DIR/server.pem;
    ssl_certificate_key DIR/server.key;
  }
}
)",
                                      "DIR", d));
  ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  ::setenv("SSL_CERT_DIR", (d + "/no-certs").c_str(), 1);
  return nginx_.start(d, {"127.0.0.21"});
}

std::string ReleaseServer::hostsLine() const { return "127.0.0.21 " + host_ + "\n"; }

// Only a log line equal to the whole path counts, so "/files/a.zip?x=1" does not add to
// "/files/a.zip".
int ReleaseServer::requests(const std::string& path) const {
  std::istringstream log(readFile(dir_.path() + "/access.log"));
  int count = 0;
  for (std::string line; std::getline(log, line);) count += line == path ? 1 : 0;
  return count;
}

}  // namespace testing_support
