// Helpers for the browser installer's tests: calling its HTTP interface over
// real loopback sockets, and fake players that answer the device protocol.
// Header-only, so that it stays out of the module's library.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_client.h"
#include "platform/http_server.h"
#include "roku/player/roku_client.h"
#include "roku_sim/simulated_player.h"
#include "support/http_reply.h"
#include "support/raw_http.h"
#include "ui/installer_ui.h"

namespace ui::testing_support {

using namespace std::chrono_literals;

// The shared test library's reply and raw exchange (support/raw_http.h).
using ::testing_support::parseRaw;
using ::testing_support::rawExchange;
using ::testing_support::Reply;

struct Call {
  std::string method = "GET";
  std::string target = "/";
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline platform::Task<Reply> callAsync(std::uint16_t port, Call call) {
  platform::HttpClient client;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + call.target;
  const std::optional<platform::Duration> limit = 10s;
  auto request = co_await client.open(call.method, url, limit);
  for (const auto& [name, value] : call.headers) request.setHeader(name, value);
  const std::string body = call.body.value_or("");
  auto response = co_await request.send(body, limit);
  Reply reply;
  reply.status = response.status();
  reply.headers = response.headers();
  reply.body = co_await response.readAll(limit);
  co_return reply;
}

// A client for the simulated player at `host`: `first`, or the one of
// `others` at that address; with the short waits of these tests.
inline std::shared_ptr<roku::RokuClient> simClient(
    const std::string& host, const sim::SimulatedPlayer& first,
    const std::vector<std::unique_ptr<sim::SimulatedPlayer>>& others) {
  const sim::SimulatedPlayer* at = &first;
  for (const auto& other : others) {
    if (other->address() == host) at = other.get();
  }
  roku::RokuClientSettings settings;
  settings.ecpPort = at->ecpPort();
  settings.installerPort = at->installerPort();
  settings.consolePort = at->consolePort();
  settings.consoleWait = 300ms;
  settings.timeout = 5s;
  return std::make_shared<roku::RokuClient>(host, settings);
}

// Runs the loop until `done` holds (checked every few milliseconds), so that
// the installer serves while a blocking client runs on another thread.
inline platform::Task<void> pollUntil(std::function<bool()> done) {
  while (!done()) co_await platform::sleep(2ms);
}

// An InstallerUi started on a free port, stopped at the end of the test.
class RunningUi {
 public:
  explicit RunningUi(std::unique_ptr<InstallerUi> installer) : ui_(std::move(installer)) {}
  ~RunningUi() {
    if (started_) platform::run(ui_->stop());
  }

  InstallerUi& ui() { return *ui_; }

  void start() {
    address_ = platform::run(ui_->start());
    started_ = true;
    static const std::regex form(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32}))");
    std::smatch match;
    if (!std::regex_match(address_, match, form)) {
      ADD_FAILURE() << "page address " << address_;
      return;
    }
    port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    token_ = match[2];
  }

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

  // An interface call as the page makes it: the right Host and token.
  Reply api(const std::string& path, std::optional<std::string> body = std::string("{}")) {
    Call call;
    call.method = body ? "POST" : "GET";
    call.target = path;
    call.body = std::move(body);
    call.headers = {{"host", hostHeader()}, {"x-token", token_},
                    {"content-type", "application/json"}};
    return platform::run(callAsync(port_, std::move(call)));
  }

  Reply call(Call c) { return platform::run(callAsync(port_, std::move(c))); }

 private:
  std::unique_ptr<InstallerUi> ui_;
  bool started_ = false;
  std::string address_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// A fake player: one HTTP server answering both the ECP paths and the
// developer installer's check, on its own loopback address.
class FakePlayer {
 public:
  using Handler = std::function<platform::Task<void>(platform::HttpExchange&)>;

  explicit FakePlayer(std::string address, Handler handler)
      : address_(std::move(address)), handler_(std::make_shared<Handler>(std::move(handler))) {
    auto shared = handler_;
    server_ = std::make_unique<platform::HttpServer>(
        address_, 0, [shared](platform::HttpExchange& ex) { return (*shared)(ex); });
    server_->start();
  }
  ~FakePlayer() { platform::run(server_->close()); }

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return server_->port(); }

  // Client settings that reach this player's ECP and installer.
  roku::RokuClientSettings settings() const {
    roku::RokuClientSettings s;
    s.ecpPort = port();
    s.installerPort = port();
    return s;
  }

 private:
  std::string address_;
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<platform::HttpServer> server_;
};

// Reads the request's body, then answers with `status` and `body`. The body
// is a view, so that `co_await answer(ex, 200, "")` makes no string inside
// the co_await (see platform/task.h): callers pass a literal or a string
// they keep until the answer is sent.
inline platform::Task<void> answer(platform::HttpExchange& ex, int status, std::string_view body) {
  co_await ex.readAll();
  ex.setStatus(status);
  // Awaited by name: see platform/task.h.
  auto sending = ex.send(std::string(body));
  co_await std::move(sending);
}

inline std::string deviceInfoXml(const std::string& name, const std::string& model) {
  return "<?xml version=\"1.0\"?>\n<device-info>\n<user-device-name>" + name +
         "</user-device-name>\n<model-name>" + model + "</model-name>\n</device-info>\n";
}

// Records every client the installer makes, to check that each was closed.
struct ClientLog {
  std::vector<std::shared_ptr<roku::RokuClient>> made;

  bool allClosed() const {
    for (const auto& c : made) {
      if (!c->http().isClosed()) return false;
    }
    return true;
  }
};

}  // namespace ui::testing_support
