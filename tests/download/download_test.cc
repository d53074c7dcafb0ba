// The release download against a real TLS server: nginx on loopback, with a
// certificate from a CA made for this run and trusted only through
// SSL_CERT_FILE in this process. Test host names point at 127.0.0.x through a
// private /etc/hosts inside the test's own network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/private_temp.h"
#include "roku/package/release_download.h"
#include "roku/package/release_download_internal.h"
#include "roku/roku_exception.h"
#include "roku/sentences/failure_sentence.h"
#include "support/nginx.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/text_files.h"
#include "support/zip_files.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::readFile;
using testing_support::replaceAll;

// Served by nginx on 127.0.0.21 with a certificate for this name, the build's
// own feed host and the address 127.0.0.21, from the trusted test CA. The
// same server answers on 127.0.0.24, an address its certificate does not name.
const std::string kFeedHost = "feed.velvetcast.test";
const std::string kBase = "https://" + kFeedHost;
// 127.0.0.21 as well, but not a name in its certificate.
const std::string kOtherHost = "other.velvetcast.test";
// 127.0.0.21 too, served with a certificate of its own only to a client that
// names it in the handshake (SNI).
const std::string kSniHost = "sni.velvetcast.test";
// 127.0.0.22, whose certificate comes from a CA this process does not trust.
const std::string kUntrustedHost = "untrusted.velvetcast.test";
// 127.0.0.25, where connections are taken (by the kernel) and nothing more
// happens: no TLS, no byte.
const std::string kMuteHost = "mute.velvetcast.test";

// The download's limits with `reply` for the reply's head.
platform::HttpsLimits withReplyLimit(platform::Duration reply) {
  platform::HttpsLimits limits = roku::kDownloadLimits;
  limits.reply = reply;
  return limits;
}

// Limits small enough for a test, the rate floor the download's own.
const platform::HttpsLimits kShortLimits{
    .connect = 1s, .reply = 5s, .idle = 1s, .grace = 2s, .minRate = roku::kMinRate};

// A channel with one more file of `size` bytes (large enough to arrive in
// many pieces, or small), which tells the packages apart.
std::string channelWith(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  auto entries = testing_support::channelEntries();
  entries.push_back({"images/background.bin", bytes});
  return testing_support::zipArchive(entries);
}

const std::string kAppZip = channelWith(300000);
const std::string kOtherZip = channelWith(17);
const std::string kDashZip = channelWith(24);
// Zip archives that no player takes.
const std::string kFolderZip = testing_support::zipArchive(testing_support::channelEntries("app"));
const std::string kWebPage = "<!DOCTYPE html><html><body>Moved elsewhere</body></html>";
const std::string kFourBytes = std::string("PK\x03\x04", 4);
const std::string kAppZipSha256 = platform::crypto::hex(platform::crypto::sha256(kAppZip));

const std::string kFeedTooLarge = "The release feed is too large.";
const std::string kPackageTooLarge =
    "The channel file on the download server is too large (over 64 MB).";
const std::string kDamaged =
    "The downloaded channel file is damaged (it does not match the release). Try again.";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Memory the process has held at its peak so far, in bytes.
std::uint64_t peakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A listening TCP socket on 127.0.0.1 at a port the system picks; gives the
// socket and sets `port`.
int listenOnLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen");
  }
  port = ntohs(at.sin_port);
  return fd;
}

// A plain HTTP server on 127.0.0.1 that nginx passes some paths to. A request
// for /silent/... is taken and never answered. One for /slow/stall/... gets
// the head of a reply and nothing more; one for /slow/trickle/... gets the
// head, then a byte every quarter second, until the connection goes (or ten
// minutes have passed). Any other is answered 200 with
// a body without a length and without end (a zip's signature, then more),
// which nginx passes on in chunks, until the connection goes or the cap of
// 256 MiB is reached. It counts the body bytes it wrote.
class Upstream {
 public:
  Upstream() {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~Upstream() {
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept
    thread_.join();
    stopping_ = true;
    for (std::thread& t : trickles_) t.join();
    ::close(fd_);
    for (const int c : held_) ::close(c);
  }
  std::uint16_t port() const { return port_; }
  std::uint64_t written() const { return written_; }

 private:
  static constexpr std::uint64_t kCap = std::uint64_t{256} << 20;

  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      if (head.rfind("GET /silent/", 0) == 0) {
        held_.push_back(c);
        continue;
      }
      const std::string slowHead =
          "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n";
      if (head.rfind("GET /slow/stall/", 0) == 0) {
        ::send(c, slowHead.data(), slowHead.size(), MSG_NOSIGNAL);
        held_.push_back(c);
        continue;
      }
      if (head.rfind("GET /slow/trickle/", 0) == 0) {
        trickles_.emplace_back([this, c, slowHead] {
          bool open = ::send(c, slowHead.data(), slowHead.size(), MSG_NOSIGNAL) > 0;
          for (int i = 0; open && !stopping_ && i < 2400; ++i) {
            std::this_thread::sleep_for(250ms);
            open = ::send(c, "z", 1, MSG_NOSIGNAL) == 1;
          }
          ::close(c);
        });
        continue;
      }
      const timeval patience{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n";
      std::string block(64 * 1024, 'z');
      block.replace(0, 4, "PK\x03\x04");
      if (::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size())) {
        for (std::uint64_t sent = 0; sent < kCap;) {
          const ssize_t n = ::send(c, block.data(), block.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::uint64_t>(n);
          written_ += static_cast<std::uint64_t>(n);
        }
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
  std::vector<std::thread> trickles_;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::uint64_t> written_ = 0;
};

// A TCP listener that never accepts: the kernel completes connections to it,
// and they stay silent.
class MuteListener {
 public:
  // Gives an empty text when it listens on address:443.
  std::string start(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(443);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, 16) != 0) {
      return std::string("cannot listen on ") + address + ": " + std::strerror(errno);
    }
    return {};
  }
  ~MuteListener() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// An HTTP proxy on 127.0.0.1 that makes CONNECT tunnels, as a user's proxy
// would: it takes a CONNECT only with the Proxy-Authorization it was made
// with (answering 407 otherwise), looks the host up in this namespace,
// answers 200 and relays bytes both ways. It records each CONNECT target.
class ConnectProxy {
 public:
  explicit ConnectProxy(std::string authorization) : authorization_(std::move(authorization)) {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ConnectProxy() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (std::thread& t : tunnels_) t.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> targets() const {
    const std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      tunnels_.emplace_back([this, c] { tunnel(c); });
    }
  }

  void tunnel(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto reply = [&](const std::string& text) {
      ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
    };
    // "CONNECT host:port HTTP/1.1"
    const auto firstSpace = head.find(' ');
    const auto secondSpace = head.find(' ', firstSpace + 1);
    const std::string target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    {
      const std::lock_guard lock(mutex_);
      targets_.push_back(target);
    }
    const int server = head.rfind("CONNECT ", 0) == 0 &&
                               head.find("\r\nProxy-Authorization: " + authorization_ + "\r\n") !=
                                   std::string::npos
                           ? connectTo(target)
                           : -1;
    if (server < 0) {
      reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
            "realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
      ::close(client);
      return;
    }
    reply("HTTP/1.1 200 Connection established\r\n\r\n");
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stopping_) {
      if (::poll(ends, 2, 200) < 0) break;
      bool open = true;
      for (int i = 0; i < 2 && open; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
        open = n > 0 && ::send(ends[1 - i].fd, buffer, static_cast<std::size_t>(n),
                               MSG_NOSIGNAL) == n;
      }
      if (!open) break;
    }
    ::close(client);
    ::close(server);
  }

  // A connection to "host:port", the host looked up in this namespace.
  static int connectTo(const std::string& target) {
    const auto colon = target.rfind(':');
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target.substr(0, colon).c_str(), target.substr(colon + 1).c_str(), &hints,
                      &found) != 0) {
      return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) ::close(fd);
    return connected ? fd : -1;
  }

  std::string authorization_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> tunnels_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

// Sets environment variables for the life of the object, and unsets them
// after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : variables_) ::unsetenv(name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// nginx and everything it serves, made once per test process.
class FeedServer {
 public:
  // Gives an empty text when the server runs, else what went wrong.
  std::string start() {
    const std::string feedUrl = roku::releaseFeedUrl();
    const auto url = boost::urls::parse_uri(feedUrl);
    if (!url) return "the release feed URL does not parse";
    buildHost_ = std::string(url->host());

    const std::string& d = dir_.path();
    const std::string ossl = "openssl ";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string leafExt = "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    dir_.write("server.ext", leafExt + "subjectAltName=DNS:" + kFeedHost + ",DNS:" + buildHost_ +
                                 ",IP:127.0.0.21\n");
    dir_.write("untrusted.ext", leafExt + "subjectAltName=DNS:" + kUntrustedHost + "\n");
    dir_.write("sni.ext", leafExt + "subjectAltName=DNS:" + kSniHost + "\n");
    const std::vector<std::string> commands = {
        ossl + "req -x509" + ec + " -days 2 -subj '/CN=roku_installer test CA' -keyout " + d +
            "/ca.key -out " + d + "/ca.pem",
        ossl + "req -x509" + ec + " -days 2 -subj '/CN=someone else CA' -keyout " + d +
            "/other-ca.key -out " + d + "/other-ca.pem",
        ossl + "req" + ec + " -subj '/CN=" + kFeedHost + "' -keyout " + d + "/server.key -out " +
            d + "/server.csr",
        ossl + "x509 -req -days 2 -set_serial 2 -in " + d + "/server.csr -CA " + d +
            "/ca.pem -CAkey " + d + "/ca.key -extfile " + d + "/server.ext -out " + d +
            "/server.pem",
        ossl + "req" + ec + " -subj '/CN=" + kSniHost + "' -keyout " + d + "/sni.key -out " + d +
            "/sni.csr",
        ossl + "x509 -req -days 2 -set_serial 4 -in " + d + "/sni.csr -CA " + d +
            "/ca.pem -CAkey " + d + "/ca.key -extfile " + d + "/sni.ext -out " + d + "/sni.pem",
        ossl + "req" + ec + " -subj '/CN=" + kUntrustedHost + "' -keyout " + d +
            "/untrusted.key -out " + d + "/untrusted.csr",
        ossl + "x509 -req -days 2 -set_serial 3 -in " + d + "/untrusted.csr -CA " + d +
            "/other-ca.pem -CAkey " + d + "/other-ca.key -extfile " + d + "/untrusted.ext -out " +
            d + "/untrusted.pem",
    };
    if (std::string failed = testing_support::runCommands(commands, d + "/openssl.log");
        !failed.empty()) {
      return "openssl " + failed;
    }

    for (const char* sub : {"/www", "/www/files", "/www/feeds", "/temp", "/no-certs"}) {
      std::filesystem::create_directories(d + sub);
    }
    dir_.write("www/files/app-roku.zip", kAppZip);
    dir_.write("www/files/other-roku.zip", kOtherZip);
    dir_.write("www/files/-roku.zip", kDashZip);
    dir_.write("www/files/page-roku.zip", kWebPage);
    dir_.write("www/files/four-roku.zip", kFourBytes);
    dir_.write("www/files/folder-roku.zip", kFolderZip);
    dir_.write("www/files/short-roku.zip", kAppZip.substr(0, kAppZip.size() - 40));
    // Sparse: their length is in the reply's content-length, their pages
    // cost nothing until read.
    std::filesystem::resize_file(dir_.write("www/files/huge-roku.zip", kFourBytes),
                                 (std::uint64_t{64} << 20) + 1);
    std::filesystem::resize_file(dir_.write("www/huge.json", "[ "), (std::uint64_t{1} << 20) + 1);
    dir_.write(
        "www/releases.json",
        R"([{"tag_name":"v9.9.9","assets":[{"name":"app-roku.zip","browser_download_url":"https://)" +
            buildHost_ + R"(/files/app-roku.zip"}]}])");
    dir_.write("nginx.conf", config());

    testing_support::useHostsFile("127.0.0.1 localhost\n127.0.0.21 " + kFeedHost + " " +
                                  kOtherHost + " " + kSniHost + " " + buildHost_ + "\n127.0.0.22 " +
                                  kUntrustedHost + "\n127.0.0.25 " + kMuteHost + "\n");
    if (std::string failed = mute_.start("127.0.0.25"); !failed.empty()) return failed;
    // Other names are asked of a name server on this namespace's loopback,
    // where none listens: the look-up fails at once.
    const std::string resolv =
        dir_.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    if (::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      return std::string("cannot bind /etc/resolv.conf: ") + std::strerror(errno);
    }

    // Trust the test CA, and nothing else, in this process.
    ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (d + "/no-certs").c_str(), 1);

    return nginx_.start(d, {"127.0.0.21", "127.0.0.22", "127.0.0.24"});
  }

  void stop() { nginx_.stop(); }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }
  std::string accessLog() const { return readFile(path("access.log")); }
  const Upstream& upstream() const { return upstream_; }

 private:
  // nginx.conf, with DIR standing for the temporary folder.
  std::string config() const {
    std::string hops;
    for (int i = 0; i < 5; ++i) {
      hops += "    location = /hop/" + std::to_string(i) + " { return 302 /hop/" +
              std::to_string(i + 1) + "; }\n";
    }
    hops += "    location = /hop/5 { return 302 /files/app-roku.zip; }\n";
    std::string text =
        testing_support::nginxConfigHead("$request_uri $http_user_agent") + R"(  server {
    listen 127.0.0.21:443 ssl;
    listen 127.0.0.24:443 ssl;
    ssl_certificate DIR/server.pem;
    ssl_certificate_key DIR/server.key;
    location = /busy.json { return 503; }
    location = /moved/app-roku.zip { return 302 BASE/files/app-roku.zip; }
    location = /to-http/app-roku.zip { return 302 http://FEED/files/app-roku.zip; }
    location /silent/ { proxy_pass http://127.0.0.1:UPSTREAM; }
    location /endless/ { proxy_pass http://127.0.0.1:UPSTREAM; proxy_buffering off; }
    location /slow/ { proxy_pass http://127.0.0.1:UPSTREAM; proxy_buffering off; }
HOPS  }
  server {
    listen 127.0.0.21:443 ssl;
    server_name SNI;
    ssl_certificate DIR/sni.pem;
    ssl_certificate_key DIR/sni.key;
  }
  server {
    listen 127.0.0.22:443 ssl;
    ssl_certificate DIR/untrusted.pem;
    ssl_certificate_key DIR/untrusted.key;
  }
}
)";
    text = replaceAll(text, "HOPS", hops);
    text = replaceAll(text, "BASE", kBase);
    text = replaceAll(text, "SNI", kSniHost);
    text = replaceAll(text, "FEED", kFeedHost);
    text = replaceAll(text, "UPSTREAM", std::to_string(upstream_.port()));
    return replaceAll(text, "DIR", dir_.path());
  }

  testing_support::TempDir dir_;
  std::string buildHost_;
  Upstream upstream_;
  MuteListener mute_;
  testing_support::NginxProcess nginx_;
};

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing_support::inPrivateNetwork()) return;
    server_ = new FeedServer;
    problem_ = server_->start();
  }
  static void TearDownTestSuite() {
    if (server_) server_->stop();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(problem_, "") << "the test server did not start";
  }

  // Serves `feed` (BASE standing for the server's https base URL) and gives
  // its URL.
  static std::string serveFeed(const std::string& name, const std::string& feed) {
    server_->write("www/feeds/" + name, replaceAll(feed, "BASE", kBase));
    return kBase + "/feeds/" + name;
  }

  static FeedServer* server_;
  static std::string problem_;
};

FeedServer* DownloadTest::server_ = nullptr;
std::string DownloadTest::problem_;

enum class Outcome { package, roku, format, protocol, unreachable };

// The downloads' files still in the program's private folder: a download
// keeps its file only while its package is held.
// The bytes of a downloaded package, read from its file.
platform::Bytes bytesOf(const roku::ChannelPackage& package) {
  return platform::readFile(package.file.path());
}

std::vector<std::string> downloadFilesLeft() {
  const std::filesystem::path folder =
      std::filesystem::path(platform::privateTempPath("probe")).parent_path();
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("download-")) left.push_back(name);
  }
  return left;
}

struct FeedCase {
  const char* what;
  std::string feed;
  Outcome outcome;
  std::string nameOrMessage = {};  // the package's name, or the RokuException's message
  std::string tag = {};
  std::string bytes = {};
};

TEST_F(DownloadTest, FeedRules) {
  const std::string noRelease = "No release has a Roku channel file yet.";
  const std::string noAddress =
      "The release feed gives no usable download address for app-roku.zip.";
  const std::string notZip = "The download is not a zip file.";
  const std::vector<FeedCase> cases = {
      {"a draft release is passed over",
       R"([{"draft":true,"tag_name":"v3","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/other-roku.zip"}]},
           {"draft":false,"tag_name":"v2","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])",
       Outcome::package, "app-roku.zip", "v2", kAppZip},
      {"only a draft of true passes a release over",
       R"([{"draft":"true","tag_name":"v5","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])",
       Outcome::package, "app-roku.zip", "v5", kAppZip},
      {"the first matching asset in feed order wins",
       R"([{"tag_name":"v1","assets":[
             {"name":"app-roku.txt","browser_download_url":"BASE/files/other-roku.zip"},
             {"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"},
             {"name":"other-roku.zip","browser_download_url":"BASE/files/other-roku.zip"}]},
           {"tag_name":"v0","assets":[{"name":"old-roku.zip","browser_download_url":"BASE/files/other-roku.zip"}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"names match the suffix with case, nine characters at least",
       R"([{"tag_name":"v1","assets":[
             {"name":"APP-ROKU.ZIP","browser_download_url":"BASE/files/other-roku.zip"},
             {"name":"roku.zip","browser_download_url":"BASE/files/other-roku.zip"},
             {"name":7,"browser_download_url":"BASE/files/other-roku.zip"},
             {"browser_download_url":"BASE/files/other-roku.zip"},
             {"name":"-roku.zip","browser_download_url":"BASE/files/-roku.zip"}]}])",
       Outcome::package, "-roku.zip", "v1", kDashZip},
      {"releases and assets of the wrong shape are passed over",
       R"([5, "x", null, [], {"tag_name":"a"}, {"tag_name":"b","assets":null},
           {"tag_name":"c","assets":{"name":"app-roku.zip","browser_download_url":"BASE/files/other-roku.zip"}},
           {"tag_name":"d","assets":[3,"app-roku.zip",null,{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])",
       Outcome::package, "app-roku.zip", "d", kAppZip},
      {"a release without a tag gives the tag null",
       R"([{"assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])",
       Outcome::package, "app-roku.zip", "null", kAppZip},
      {"an asset redirected once comes from the new place",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/moved/app-roku.zip"}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"five redirections in a row are followed",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/hop/1"}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"six redirections in a row are not",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/hop/0"}]}])",
       Outcome::protocol},
      {"a feed that is an object",
       R"({"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]})",
       Outcome::roku, noRelease},
      {"an empty feed", "[]", Outcome::roku, noRelease},
      {"no asset matches",
       R"([{"tag_name":"v1","assets":[{"name":"app.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])",
       Outcome::roku, noRelease},
      {"a feed that is not JSON", R"([{"tag_name": "v1", )", Outcome::format},
      {"a feed that is not UTF-8", "[{\"tag_name\":\"v\xff\xfe\",\"assets\":[]}]", Outcome::format},
      {"an asset without an address", R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip"}]}])",
       Outcome::roku, noAddress},
      {"an asset with an address of null",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":null}]}])",
       Outcome::roku, noAddress},
      {"an asset with a relative address",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"/files/app-roku.zip"}]}])",
       Outcome::roku, noAddress},
      {"an asset with another scheme",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"ftp://feed.velvetcast.test/files/app-roku.zip"}]}])",
       Outcome::roku, noAddress},
      {"an asset that is a web page",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/page-roku.zip"}]}])",
       Outcome::roku, notZip},
      {"an asset of only four bytes",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/four-roku.zip"}]}])",
       Outcome::roku, notZip},
      {"an asset with its channel inside a folder is named by its file name",
       R"([{"tag_name":"v1","assets":[{"name":"velvetcast-roku.zip","browser_download_url":"BASE/files/folder-roku.zip"}]}])",
       Outcome::roku,
       "velvetcast-roku.zip has the channel inside the folder \"app\". Make the zip from the "
       "files inside that folder, so that manifest is at the top."},
      {"an asset cut short in its directory",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/short-roku.zip"}]}])",
       Outcome::roku, "app-roku.zip is damaged or incomplete. Download or copy it again."},
      {"an asset that is not there",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/missing-roku.zip"}]}])",
       Outcome::roku, "Could not download " + kBase + "/files/missing-roku.zip (404)."},
      {"the release's digest and size match",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "size":)" + std::to_string(kAppZip.size()) + R"(,"digest":"sha256:)" + kAppZipSha256 + R"("}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"a digest in capitals matches too",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "digest":"sha256:)" + upper(kAppZipSha256) + R"("}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"a digest that does not match",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "size":)" + std::to_string(kAppZip.size()) + R"(,"digest":"sha256:)" + std::string(64, '0') + R"("}]}])",
       Outcome::roku, kDamaged},
      {"a size that does not match",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "size":)" + std::to_string(kAppZip.size() + 1) + R"(,"digest":"sha256:)" + kAppZipSha256 + R"("}]}])",
       Outcome::roku, kDamaged},
      {"a digest of null is none (older releases)",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "digest":null}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"a digest one digit short is none",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "digest":"sha256:)" + kAppZipSha256.substr(1) + R"("}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"a digest of another algorithm is none",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "digest":"sha512:)" + std::string(128, '0') + R"("}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"a digest that is not hex is none",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip",
             "digest":"sha256:)" + std::string(64, 'g') + R"("}]}])",
       Outcome::package, "app-roku.zip", "v1", kAppZip},
      {"an http asset address is refused before any request",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"http://feed.velvetcast.test/files/app-roku.zip"}]}])",
       Outcome::roku, noAddress},
      {"a redirection from https to http is not followed",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/to-http/app-roku.zip"}]}])",
       Outcome::unreachable, "it redirected to an unencrypted address"},
      {"a package whose content-length is over the limit",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/huge-roku.zip"}]}])",
       Outcome::roku, kPackageTooLarge},
      {"an asset on a server with a certificate not trusted here",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"https://untrusted.velvetcast.test/files/app-roku.zip"}]}])",
       Outcome::unreachable},
  };

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FeedCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string url = serveFeed("case" + std::to_string(i) + ".json", c.feed);
    auto download = [&] { return platform::run(roku::downloadLatest(url)); };
    switch (c.outcome) {
      case Outcome::package: {
        roku::ChannelPackage package;
        ASSERT_NO_THROW(package = download());
        EXPECT_EQ(package.name, c.nameOrMessage);
        EXPECT_EQ(package.tag, c.tag);
        const platform::Bytes got = platform::readFile(package.file.path());
        EXPECT_TRUE(got == c.bytes) << "got " << got.size() << " bytes";
        EXPECT_EQ(package.file.size(), c.bytes.size());
        // Kept privately, as the program's own temporary files are.
        EXPECT_EQ(std::filesystem::status(package.file.path()).permissions() &
                      std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(downloadFilesLeft().size(), 1u);
        break;
      }
      case Outcome::roku:
        try {
          download();
          ADD_FAILURE() << "no failure";
        } catch (const roku::RokuException& e) {
          EXPECT_EQ(e.message(), c.nameOrMessage);
        }
        break;
      case Outcome::format:
        EXPECT_THROW(download(), platform::FormatError);
        break;
      case Outcome::protocol:
        EXPECT_THROW(download(), platform::HttpProtocolError);
        break;
      case Outcome::unreachable:
        try {
          download();
          ADD_FAILURE() << "no failure";
        } catch (const roku::DownloadUnreachable& e) {
          if (!c.nameOrMessage.empty()) {
            EXPECT_EQ(e.what(), c.nameOrMessage);
          }
        }
        break;
    }
    // Gone with the package, or at once when the download was refused (a
    // digest or size that does not match, a file that is no channel).
    EXPECT_EQ(downloadFilesLeft(), std::vector<std::string>{});
  }
}

TEST_F(DownloadTest, TheBuildsFeedIsFetchedOverHttpsWithTheInstallersUserAgent) {
  const std::string feedUrl = roku::releaseFeedUrl();
  const auto url = boost::urls::parse_uri(feedUrl);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_FALSE(url->has_port());
  EXPECT_EQ(url->path(), "/releases.json");
  EXPECT_FALSE(url->has_query());

  const roku::ChannelPackage package = platform::run(roku::downloadLatest());

  EXPECT_EQ(package.name, "app-roku.zip");
  EXPECT_EQ(package.tag, "v9.9.9");
  EXPECT_TRUE(platform::readFile(package.file.path()) == kAppZip);
  const std::string log = server_->accessLog();
  EXPECT_NE(log.find("/releases.json VelvetCast-Roku-Installer\n"), std::string::npos) << log;
  EXPECT_NE(log.find("/files/app-roku.zip VelvetCast-Roku-Installer\n"), std::string::npos) << log;
}

TEST_F(DownloadTest, AFeedAnsweredWithAnotherStatusNamesTheUrlAndStatus) {
  struct Case {
    std::string url;
    int status;
  };
  for (const Case& c : {Case{kBase + "/no-such-feed.json", 404}, Case{kBase + "/busy.json", 503}}) {
    SCOPED_TRACE(c.url);
    try {
      platform::run(roku::downloadLatest(c.url));
      ADD_FAILURE() << "no failure";
    } catch (const roku::RokuException& e) {
      EXPECT_EQ(e.message(),
                "Could not download " + c.url + " (" + std::to_string(c.status) + ").");
    }
  }
}

TEST_F(DownloadTest, AServerThatCannotBeReachedIsItsOwnKindOfFailure) {
  struct Case {
    const char* what;
    std::string url;
    std::string messagePart;
  };
  const std::vector<Case> cases = {
      {"a certificate from a CA not trusted here", "https://" + kUntrustedHost + "/untrusted.json",
       "certificate refused: unable to get local issuer certificate"},
      {"a certificate for another host name", "https://" + kOtherHost + "/other-name.json",
       "certificate refused: hostname mismatch"},
      {"a certificate for another address", "https://127.0.0.24/other-address.json",
       "certificate refused: IP address mismatch"},
      {"nothing listening", kBase + ":4443/releases.json", "refused"},
      {"a name that is not known", "https://nowhere.velvetcast.test/releases.json",
       "nowhere.velvetcast.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      platform::run(roku::downloadLatest(c.url));
      ADD_FAILURE() << "no failure";
    } catch (const roku::DownloadUnreachable& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another failure: " << e.what();
    }
  }
  // The refused certificates let no request through.
  const std::string log = server_->accessLog();
  EXPECT_EQ(log.find("/untrusted.json"), std::string::npos) << log;
  EXPECT_EQ(log.find("/other-name.json"), std::string::npos) << log;
  EXPECT_EQ(log.find("/other-address.json"), std::string::npos) << log;
  EXPECT_EQ(roku::downloadUnreachableSentence("connection refused"),
            "Could not reach the download server (connection refused). Check that this computer "
            "is online.");
}

TEST_F(DownloadTest, TheServerKnowsWhichNameIsAskedForAndAddressesAreCheckedAsAddresses) {
  // Without the name in the handshake the server would show the certificate
  // of the feed's name, which does not name this host.
  serveFeed(
      "by-sni.json",
      R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"https://)" +
          kSniHost + R"(/files/app-roku.zip"}]}])");
  EXPECT_TRUE(
      bytesOf(platform::run(roku::downloadLatest("https://" + kSniHost + "/feeds/by-sni.json"))) ==
      kAppZip);

  serveFeed(
      "by-address.json",
      R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"https://127.0.0.21/files/app-roku.zip"}]}])");
  EXPECT_TRUE(
      bytesOf(platform::run(roku::downloadLatest("https://127.0.0.21/feeds/by-address.json"))) ==
      kAppZip);
}

TEST_F(DownloadTest, ACallersClientStaysOpenWhateverHappens) {
  const std::string feed = serveFeed(
      "plain.json",
      R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])");
  platform::HttpClient client;

  EXPECT_TRUE(bytesOf(platform::run(roku::downloadLatest(feed, &client))) == kAppZip);
  EXPECT_FALSE(client.isClosed());
  EXPECT_THROW(platform::run(roku::downloadLatest(kBase + "/no-such-feed.json", &client)),
               roku::RokuException);
  EXPECT_FALSE(client.isClosed());
  EXPECT_THROW(platform::run(roku::downloadLatest("https://" + kOtherHost + "/x.json", &client)),
               roku::DownloadUnreachable);
  EXPECT_FALSE(client.isClosed());
  EXPECT_TRUE(bytesOf(platform::run(roku::downloadLatest(feed, &client))) == kAppZip);
}

TEST_F(DownloadTest, AFeedOverItsLimitIsRefused) {
  struct Case {
    const char* what;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"by its content-length", kBase + "/huge.json"},
      {"as it grows without a length", kBase + "/endless/releases.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      platform::run(roku::downloadLatest(c.url));
      ADD_FAILURE() << "no failure";
    } catch (const roku::RokuException& e) {
      EXPECT_EQ(e.message(), kFeedTooLarge);
    }
  }
  // The feed that never ends was cut off near its limit; only the buffers
  // between here and the server held more.
  EXPECT_LT(server_->upstream().written(), std::uint64_t{16} << 20);
}

TEST_F(DownloadTest, APackageWithoutEndIsCutOffAtItsLimitWithBoundedMemory) {
  const std::string url = serveFeed(
      "endless.json",
      R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/endless/app-roku.zip"}]}])");
  const std::uint64_t before = peakMemory();
  try {
    platform::run(roku::downloadLatest(url));
    ADD_FAILURE() << "no failure";
  } catch (const roku::RokuException& e) {
    EXPECT_EQ(e.message(), kPackageTooLarge);
  }
  EXPECT_EQ(downloadFilesLeft(), std::vector<std::string>{});
  const std::uint64_t limit = roku::kPackageLimit;
  EXPECT_GE(server_->upstream().written(), limit);
  EXPECT_LT(server_->upstream().written(), limit + (std::uint64_t{32} << 20));
  // The body goes to a file as it comes: only buffers of the connection.
  std::uint64_t bound = std::uint64_t{32} << 20;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds up to 256 MiB of freed memory in its quarantine.
  bound += std::uint64_t{256} << 20;
#endif
  EXPECT_LT(peakMemory() - before, bound);
}

TEST_F(DownloadTest, ThePackagesProgressRisesToItsLength) {
  const std::string url = serveFeed(
      "progress.json",
      R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])");
  std::vector<std::uint64_t> done;
  const roku::ChannelPackage package = platform::run(
      roku::downloadLatest(url, nullptr, [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
        EXPECT_EQ(total, kAppZip.size());
        done.push_back(bytes);
      }));
  EXPECT_TRUE(platform::readFile(package.file.path()) == kAppZip);
  // Once before the body and after each piece of it; the feed is not followed.
  ASSERT_GT(done.size(), 2u);
  EXPECT_EQ(done.front(), 0u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), kAppZip.size());
}

TEST_F(DownloadTest, AFeedAddressThatIsNotHttpsIsRefusedBeforeAnyRequest) {
  try {
    platform::run(roku::downloadLatest("http://" + kFeedHost + "/releases.json"));
    ADD_FAILURE() << "no failure";
  } catch (const roku::DownloadUnreachable& e) {
    EXPECT_STREQ(e.what(), "it is an unencrypted address");
  }
}

TEST_F(DownloadTest, NoReplyHeadWithinTheLimitIsATimeOut) {
  // nginx takes the request and passes it to a server that never answers.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"the feed", kBase + "/silent/releases.json"},
      {"the asset",
       serveFeed("silent.json",
                 R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/silent/app-roku.zip"}]}])")},
  };
  for (const auto& [what, url] : cases) {
    SCOPED_TRACE(what);
    const auto start = Clock::now();
    EXPECT_THROW(
        platform::run(roku::internal::downloadLatest(url, nullptr, withReplyLimit(300ms))),
        platform::TimeoutError);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(seconds, 0.25);
    EXPECT_LT(seconds, 2.0);
  }
}

TEST_F(DownloadTest, AServerThatNeverAnswersOrCrawlsEndsTheDownloadAsOutOfReach) {
  struct Case {
    const char* what;
    std::string url;
  };
  const auto feedOf = [](const std::string& name, const std::string& asset) {
    return serveFeed(name, R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/slow/)" +
                               asset + R"("}]}])");
  };
  const std::vector<Case> cases = {
      {"it takes the connection and never starts TLS", "https://" + kMuteHost + "/releases.json"},
      {"the package's head comes, then not a byte", feedOf("stall.json", "stall/app-roku.zip")},
      // Each byte within the idle limit: only the rate floor ends it.
      {"the package comes a byte every quarter second",
       feedOf("trickle.json", "trickle/app-roku.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      platform::run(roku::internal::downloadLatest(c.url, nullptr, kShortLimits));
      ADD_FAILURE() << "no failure";
    } catch (const platform::TimeoutError& e) {
      for (const auto frontEnd : {roku::FrontEnd::page, roku::FrontEnd::terminal}) {
        EXPECT_EQ(roku::failureSentence(e, frontEnd),
                  "Could not reach the download server (no answer in time). Check that this "
                  "computer is online.");
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another failure: " << e.what();
    }
    // What had come of the package before the download was given up is gone.
    EXPECT_EQ(downloadFilesLeft(), std::vector<std::string>{});
  }
}

// The proxy's user, as a user would write it in https_proxy, and the
// Proxy-Authorization it must send for it.
const std::string kProxyUser = "me%40home:p%3Ass%20w";  // me@home, p:ss w
const std::string kProxyAuthorization = "Basic bWVAaG9tZTpwOnNzIHc=";

TEST_F(DownloadTest, TheDownloadGoesThroughTheProxyThatTheEnvironmentNames) {
  const std::string feed = serveFeed(
      "proxied.json",
      R"([{"tag_name":"v1","assets":[{"name":"app-roku.zip","browser_download_url":"BASE/files/app-roku.zip"}]}])");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;  // PORT: the proxy's port
    std::vector<std::string> tunnels;  // the CONNECT targets the proxy sees
  };
  const std::string viaProxy = "http://" + kProxyUser + "@127.0.0.1:PORT";
  const std::string feedTunnel = kFeedHost + ":443";
  const std::vector<Case> cases = {
      {"https_proxy, with its user; no_proxy names other hosts",
       {{"https_proxy", viaProxy}, {"no_proxy", "localhost,127.0.0.1,.lan"}},
       {feedTunnel, feedTunnel}},
      {"HTTPS_PROXY in capitals", {{"HTTPS_PROXY", viaProxy}}, {feedTunnel, feedTunnel}},
      {"no_proxy names the feed's domain",
       {{"https_proxy", viaProxy}, {"NO_PROXY", ".velvetcast.test"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectProxy proxy(kProxyAuthorization);
    std::vector<std::pair<std::string, std::string>> environment = c.environment;
    for (auto& [name, value] : environment) {
      value = replaceAll(value, "PORT", std::to_string(proxy.port()));
    }
    const ScopedEnvironment set(environment);
    roku::ChannelPackage package;
    ASSERT_NO_THROW(package = platform::run(roku::downloadLatest(feed)));
    EXPECT_TRUE(platform::readFile(package.file.path()) == kAppZip);
    EXPECT_EQ(proxy.targets(), c.tunnels);
  }

  // The players' client reads no proxy setting: a plain request goes direct.
  ConnectProxy proxy(kProxyAuthorization);
  const ScopedEnvironment set(
      {{"https_proxy", "http://" + kProxyUser + "@127.0.0.1:" + std::to_string(proxy.port())}});
  platform::HttpClient client;
  const auto direct = [&]() -> platform::Task<int> {
    auto request = co_await client.open("GET", feed);
    auto response = co_await request.send();
    co_return response.status();
  };
  EXPECT_EQ(platform::run(direct()), 200);
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{});
}

TEST_F(DownloadTest, AProxyThatCannotBeUsedEndsTheDownloadWithItsReasonAndNoPassword) {
  ConnectProxy proxy(kProxyAuthorization);
  const std::string port = std::to_string(proxy.port());
  struct Case {
    const char* what;
    std::string setting;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a wrong password", "http://me%40home:secret@127.0.0.1:" + port,
       "the proxy refused: 407 Proxy Authentication Required"},
      {"no password", "http://127.0.0.1:" + port,
       "the proxy refused: 407 Proxy Authentication Required"},
      {"a kind of proxy not spoken here", "socks5://me:secret@127.0.0.1:" + port,
       "the https_proxy setting is not a usable proxy address: only http:// proxies are "
       "supported, not socks5://"},
      {"nothing listening at its port", "http://me:secret@127.0.0.1:1",
       "cannot reach the proxy: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnvironment set({{"https_proxy", c.setting}});
    try {
      platform::run(roku::downloadLatest());
      ADD_FAILURE() << "no failure";
    } catch (const roku::DownloadUnreachable& e) {
      const std::string sentence = *roku::failureSentence(e, roku::FrontEnd::page);
      EXPECT_EQ(sentence, roku::downloadUnreachableSentence(c.reason));
      EXPECT_EQ(sentence.find("secret"), std::string::npos);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another failure: " << e.what();
    }
  }
}

}  // namespace
