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
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  dir_.write("server.ext", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                           "subjectAltName=DNS:" + host_ + "\n");
  const std::vector<std::string> commands = {
      "openssl req -x509" + ec + " -days 2 -subj '/CN=release feed test CA' -keyout " + d +
          "/ca.key -out " + d + "/ca.pem",
      "openssl req" + ec + " -subj '/CN=" + host_ + "' -keyout " + d + "/server.key -out " + d +
          "/server.csr",
      "openssl x509 -req -days 2 -set_serial 2 -in " + d + "/server.csr -CA " + d +
          "/ca.pem -CAkey " + d + "/ca.key -extfile " + d + "/server.ext -out " + d +
          "/server.pem",
  };
  if (std::string failed = runCommands(commands, d + "/openssl.log"); !failed.empty()) {
    return "openssl " + failed;
  }
  for (const char* sub : {"/www", "/www/files", "/temp", "/no-certs"}) {
    std::filesystem::create_directories(d + sub);
  }
  dir_.write("www/files/" + assetName, bytes);
  dir_.write("www/releases.json", R"([{"tag_name":")" + tag + R"(","assets":[{"name":")" +
                                      assetName + R"(","browser_download_url":"https://)" +
                                      host_ + "/files/" + assetName + R"("}]}])");
  dir_.write("nginx.conf", replaceAll(R"(master_process off;
daemon off;
pid DIR/nginx.pid;
error_log DIR/error.log warn;
events { worker_connections 64; }
http {
  log_format paths '$request_uri';
  access_log DIR/access.log paths;
  client_body_temp_path DIR/temp/body;
  proxy_temp_path DIR/temp/proxy;
  fastcgi_temp_path DIR/temp/fastcgi;
  uwsgi_temp_path DIR/temp/uwsgi;
  scgi_temp_path DIR/temp/scgi;
  types { application/json json; application/zip zip; }
  default_type application/octet-stream;
  root DIR/www;
  server {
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

int ReleaseServer::requests(const std::string& path) const {
  std::istringstream log(readFile(dir_.path() + "/access.log"));
  int count = 0;
  for (std::string line; std::getline(log, line);) count += line == path ? 1 : 0;
  return count;
}

}  // namespace testing_support
