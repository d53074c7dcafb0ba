// Whole HTTP requests sent to the browser installer's loopback server. One
// InstallerUi runs in this process, with its seams replaced by fakes that
// never leave this machine: the scan "finds" two addresses, every player
// client talks to a loopback port where nothing listens (so every device
// action fails at once with a refused connection), and the package source
// gives a small zip at once.
//
// Each input goes over a fresh loopback connection (the two placeholders @T@
// and @P@ become the access token and the server's port, so that inputs can
// pass the checks), the sending side is then shut, and every reply is read
// until the server closes the connection. Checked:
//   - the server closes the connection within 10 seconds;
//   - every reply is an HTTP/1.1 reply with the four headers every reply
//     carries, JSON replies hold a JSON object, and HTML replies carry a
//     Content-Security-Policy;
//   - without the token (as sent or percent-encoded) and a right Host header
//     in the input, every reply is 403 (or 501, for a transfer coding the
//     server does not undo);
//   - the reply to a HEAD request has no body;
//   - the server still answers a normal request afterwards.
// When "/api/quit" stopped the installer, a new one is started; the old one
// stays alive, since its requests and job may still run.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>

#include "fuzz_check.h"
#include "platform/event_loop.h"
#include "roku/package/release_download.h"
#include "roku/package/testing_package.h"
#include "roku/player/roku_client.h"
#include "support/http_reply.h"
#include "ui/installer_ui.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// A loopback port that refuses connections: bound, never listening, kept for
// the whole run so that nothing else gets it.
std::uint16_t deadPort() {
  static const std::uint16_t port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0,
               "cannot bind the refusing port");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }();
  return port;
}

platform::Task<std::vector<std::string>> fakeDiscover(platform::Duration) {
  co_return std::vector<std::string>{"192.0.2.10", "192.0.2.11"};
}

platform::Task<roku::ChannelPackage> fakePackage(roku::TransferProgress) {
  co_return roku::testPackage(std::string("PK\x03\x04velvetcast", 14), "velvetcast-roku.zip",
                                 "v1.0.0");
}

std::shared_ptr<roku::RokuClient> fakeClient(const std::string&) {
  roku::RokuClientSettings settings;
  settings.installerPort = settings.ecpPort = settings.consolePort = deadPort();
  settings.consoleWait = 10ms;
  settings.timeout = 2s;
  return std::make_shared<roku::RokuClient>("127.0.0.1", settings);
}

struct Installer {
  std::unique_ptr<ui::InstallerUi> ui;
  std::uint16_t port = 0;
  std::string token;
};

// Every installer ever started; a stopped one may still have work on the
// loop. Like the current one, they are never destroyed: the event loop they
// use ends with the process, and their timers must not outlive it.
std::vector<std::unique_ptr<ui::InstallerUi>>& retired() {
  static auto* all = new std::vector<std::unique_ptr<ui::InstallerUi>>;
  return *all;
}

Installer& installer() {
  static Installer& current = *new Installer;
  if (current.ui && !current.ui->finished.completed()) return current;
  if (current.ui) retired().push_back(std::move(current.ui));
  current.ui = std::make_unique<ui::InstallerUi>(fakePackage, true);
  current.ui->discover = fakeDiscover;
  current.ui->newClient = fakeClient;
  const std::string address = platform::run(current.ui->start());
  // http://127.0.0.1:PORT/?t=TOKEN
  const std::size_t colon = address.find(':', 7);
  current.port = static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
  current.token = current.ui->token();
  FUZZ_CHECK(address.ends_with("/?t=" + current.token), address);
  return current;
}

struct Outcome {
  std::string token;
  std::string port;
  bool connected = false;
  bool timedOut = false;
  std::string received;
};

platform::Task<void> exchangeOnce(std::uint16_t port, std::string request, Outcome& outcome) {
  auto& loop = platform::loop();
  tcp::socket socket(loop);
  auto [cec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kAwait);
  if (cec) co_return;
  outcome.connected = true;
  bool& timedOut = outcome.timedOut;
  std::string& reply = outcome.received;
  asio::steady_timer limit(loop);
  limit.expires_after(10s);
  limit.async_wait([&socket, &timedOut](boost::system::error_code ec) {
    if (ec) return;
    timedOut = true;
    socket.close(ec);
  });
  // The server may answer and close before everything is sent; that is fine.
  [[maybe_unused]] auto [wec, written] = co_await asio::async_write(socket, asio::buffer(request), kAwait);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  char buffer[16 * 1024];
  for (;;) {
    auto [rec, got] = co_await socket.async_read_some(asio::buffer(buffer), kAwait);
    reply.append(buffer, got);
    if (rec) break;
  }
  limit.cancel();
  socket.close(ignored);
}

// Sends `request` (with the placeholders filled in) to the current installer.
// A stopping installer refuses the connection until its replacement runs, so
// a refused connection is tried again for a while.
Outcome exchange(std::string_view input, std::string* sent = nullptr);

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A reply the server sent, and whether it was a head alone (the reply to a
// HEAD request).
struct Received : testing_support::Reply {
  bool headOnly = false;
};

// The complete replies in what the server sent; an incomplete one at the end
// (cut by a stopping installer) is left out.
std::vector<Received> parseReplies(std::string_view text) {
  std::vector<Received> replies;
  while (!text.empty()) {
    const std::size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) break;
    const std::string_view head = text.substr(0, headEnd);
    FUZZ_CHECK(head.starts_with("HTTP/1.1 ") && head.size() >= 12, std::string(head));
    Received reply;
    reply.status = std::stoi(std::string(head.substr(9, 3)));
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
      lineStart += 2;
      const std::size_t lineEnd = head.find("\r\n", lineStart);
      const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
      const std::size_t colon = line.find(':');
      FUZZ_CHECK(colon != std::string_view::npos, std::string(line));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      reply.headers.emplace_back(line.substr(0, colon), value);
      lineStart = lineEnd;
    }
    text.remove_prefix(headEnd + 4);
    // The reply to a HEAD request is a head alone: the next reply follows it
    // at once (no body starts like a reply).
    reply.headOnly = text.starts_with("HTTP/1.1 ");
    const std::size_t length = reply.status == 100 || reply.headOnly
                                   ? 0
                                   : std::stoul(reply.header("content-length").value_or("0"));
    if (text.size() < length) break;
    reply.body = std::string(text.substr(0, length));
    text.remove_prefix(length);
    replies.push_back(std::move(reply));
  }
  return replies;
}

void checkReply(const Received& reply, bool mayPass, const std::string& request) {
  if (reply.status == 100) return;
  FUZZ_CHECK(reply.header("cache-control") == "no-store", request);
  FUZZ_CHECK(reply.header("X-Frame-Options") == "DENY", request);
  FUZZ_CHECK(reply.header("X-Content-Type-Options") == "nosniff", request);
  FUZZ_CHECK(reply.header("Referrer-Policy") == "no-referrer", request);
  // 501 (a transfer coding the server does not undo) serves nothing either.
  FUZZ_CHECK(mayPass || reply.status == 403 || reply.status == 501,
             "status " + std::to_string(reply.status) + " without Host and token: " + request);
  const std::string type = reply.header("content-type").value_or("");
  if (reply.status == 501) {
    FUZZ_CHECK(type == "text/plain; charset=utf-8" && reply.header("connection") == "close",
               request);
    return;
  }
  if (reply.headOnly) return;
  if (type == "text/html; charset=utf-8") {
    // The page itself, or (403) the page that tells an old tab's reader the
    // installer has ended.
    FUZZ_CHECK((reply.status == 200 || reply.status == 403) &&
                   reply.header("Content-Security-Policy"),
               request);
    return;
  }
  FUZZ_CHECK(type == "application/json; charset=utf-8", type + " for " + request);
  boost::system::error_code ec;
  const boost::json::value json = boost::json::parse(reply.body, ec);
  FUZZ_CHECK(!ec && json.is_object(), reply.body);
  const int status = reply.status;
  // 405, 409 and 413: the channel file a page sends (/api/package) by
  // another method, during an install, or larger than a channel.
  FUZZ_CHECK(status == 200 || status == 400 || status == 403 || status == 404 || status == 405 ||
                 status == 409 || status == 413 || status == 500,
             std::to_string(status) + " for " + request);
  if (status != 200) FUZZ_CHECK(json.as_object().contains("error"), reply.body);
}

Outcome exchange(std::string_view input, std::string* sent) {
  for (int attempt = 0;; ++attempt) {
    const Installer& current = installer();
    std::string request = replaceAll(std::string(input), "@T@", current.token);
    request = replaceAll(std::move(request), "@P@", std::to_string(current.port));
    Outcome outcome;
    outcome.token = current.token;
    outcome.port = std::to_string(current.port);
    platform::run(exchangeOnce(current.port, request, outcome));
    if (sent) *sent = std::move(request);
    if (outcome.connected) return outcome;
    FUZZ_CHECK(attempt < 50, "the installer refuses connections");
    platform::run(platform::sleep(20ms));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::size_t executions = 0;
  std::string request;
  const Outcome outcome =
      exchange(std::string_view(reinterpret_cast<const char*>(data), size), &request);
  FUZZ_CHECK(!outcome.timedOut, "the server kept the connection open for 10 s: " + request);

  const std::string decoded = percentDecoded(request);
  const bool withToken = request.find(outcome.token) != std::string::npos ||
                         decoded.find(outcome.token) != std::string::npos;
  const bool withHost = request.find("127.0.0.1:" + outcome.port) != std::string::npos ||
                        request.find("localhost:" + outcome.port) != std::string::npos;
  const std::vector<Received> replies = parseReplies(outcome.received);
  for (const Received& reply : replies) checkReply(reply, withToken && withHost, request);
  // FUZZ_SHOW_REPLIES=1 prints what each input got, to check seeds.
  static const bool show = std::getenv("FUZZ_SHOW_REPLIES") != nullptr;
  if (show) {
    for (const Received& reply : replies) {
      std::fprintf(stderr, "reply %d %s\n", reply.status, reply.body.substr(0, 200).c_str());
    }
  }

  // The server still answers (after every input that got no reply, and now
  // and then).
  if (replies.empty() || ++executions % 64 == 0) {
    const Outcome again = exchange("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nx-token: @T@\r\n\r\n");
    const std::vector<Received> check = parseReplies(again.received);
    FUZZ_CHECK(!again.timedOut && check.size() == 1 && check[0].status == 200,
               "the installer stopped answering after: " + request);
  }
  return 0;
}
