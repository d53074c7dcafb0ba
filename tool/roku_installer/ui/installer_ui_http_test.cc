// The installer's HTTP interface over real loopback sockets: the Host and
// token checks, routing, request bodies, the reply envelope and headers,
// quitting and the idle watchdog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/utf8.h"
#include "roku/roku_exception.h"
#include "ui/installer_ui.h"
#include "ui/test_support.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing_support::Reply;
using testing_support::RunningUi;

const std::string kIdleStatus =
    R"({"state":"idle","message":"","details":"","steps":[],"declined":false,)"
    R"("passwordRefused":false,"installed":null,"package":null,"versions":null,)"
    R"("button":"Install","confirm":false})";

platform::Task<roku::ChannelPackage> unusedPackage() {
  throw std::logic_error("no install in these tests");
  co_return roku::ChannelPackage{};
}

platform::Task<std::vector<std::string>> noHosts(platform::Duration) {
  co_return std::vector<std::string>{};
}

// An installer whose seams never touch the network.
std::unique_ptr<InstallerUi> quietInstaller() {
  auto installer =
      std::make_unique<InstallerUi>([](roku::TransferProgress) { return unusedPackage(); }, true);
  installer->discover = noHosts;
  installer->newClient = [](const std::string& host) {
    roku::RokuClientSettings closedPorts;
    closedPorts.ecpPort = 1;
    closedPorts.installerPort = 1;
    return std::make_shared<roku::RokuClient>("127.0.0.1", closedPorts);
  };
  return installer;
}

void expectSecurityHeaders(const Reply& reply) {
  EXPECT_EQ(reply.header("cache-control"), "no-store");
  EXPECT_EQ(reply.header("X-Frame-Options"), "DENY");
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer");
}

void expectJson(const Reply& reply, int status, const std::string& body) {
  EXPECT_EQ(reply.status, status);
  EXPECT_EQ(reply.body, body);
  EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
  expectSecurityHeaders(reply);
}

// Waits for the signal at most `limit`; gives whether it completed.
platform::Task<bool> waitFor(platform::Signal& signal, platform::Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!signal.completed() && std::chrono::steady_clock::now() < deadline) {
    co_await platform::sleep(5ms);
  }
  co_return signal.completed();
}

class InstallerUiHttp : public testing::Test {
 protected:
  InstallerUiHttp() : running(quietInstaller()) {}
  void SetUp() override { running.start(); }

  // A raw request with these head lines (each ended here) and body.
  Reply raw(const std::string& requestLine, const std::vector<std::string>& headLines,
            const std::string& body = {}) {
    std::string text = requestLine + "\r\n";
    for (const auto& line : headLines) text += line + "\r\n";
    text += "connection: close\r\n\r\n" + body;
    return testing_support::parseRaw(testing_support::rawExchange(running.port(), text));
  }

  Reply post(const std::string& path, const std::string& body) {
    return raw("POST " + path + " HTTP/1.1",
               {"host: " + running.hostHeader(), "x-token: " + running.token(),
                "content-length: " + std::to_string(body.size())},
               body);
  }

  // A chunked POST, `piece` bytes a chunk.
  Reply postChunked(const std::string& path, const std::string& body, std::size_t piece) {
    std::string framed;
    for (std::size_t i = 0; i < body.size(); i += piece) {
      const std::string part = body.substr(i, piece);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      framed += size + part + "\r\n";
    }
    framed += "0\r\n\r\n";
    return raw("POST " + path + " HTTP/1.1",
               {"host: " + running.hostHeader(), "x-token: " + running.token(),
                "transfer-encoding: chunked"},
               framed);
  }

  RunningUi running;
};

TEST_F(InstallerUiHttp, PageAddressCarriesTheTokenThatEveryCheckUses) {
  EXPECT_EQ(running.token(), running.ui().token());
  EXPECT_EQ(running.address(), "http://127.0.0.1:" + std::to_string(running.port()) +
                                   "/?t=" + running.token());
  // Another installer has another token.
  InstallerUi other;
  EXPECT_NE(other.token(), running.token());
  EXPECT_EQ(other.token(), other.token());
}

TEST_F(InstallerUiHttp, HostAndTokenChecks) {
  const std::string port = std::to_string(running.port());
  const std::string token = running.token();
  std::string wrongToken = token;
  wrongToken[0] = wrongToken[0] == 'a' ? 'b' : 'a';
  std::string upperToken = token;
  for (auto& c : upperToken) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char machine[256] = "";
  ::gethostname(machine, sizeof machine);

  struct Case {
    std::string name;
    std::optional<std::string> host;  // none: no Host header at all
    std::string target;
    std::optional<std::string> xToken;
    int status;
    // A refused load of the page gets a page a person can read, not JSON.
    bool readableRefusal = false;
  };
  const std::string good = "127.0.0.1:" + port;
  const std::string page = "/?t=" + token;
  const std::vector<Case> cases = {
      {"page", good, page, std::nullopt, 200},
      {"page by localhost", "localhost:" + port, page, std::nullopt, 200},
      {"localhost without port", "localhost", page, std::nullopt, 403},
      {"address without port", "127.0.0.1", page, std::nullopt, 403},
      {"another port", "127.0.0.1:" + std::to_string(running.port() + 1), page, std::nullopt, 403},
      {"upper case", "LOCALHOST:" + port, page, std::nullopt, 403},
      {"empty host", "", page, std::nullopt, 403},
      {"missing host", std::nullopt, page, std::nullopt, 403},
      {"missing host, interface", std::nullopt, "/api/status", token, 403},
      {"page without t", good, "/", std::nullopt, 403, true},
      {"page with wrong t", good, "/?t=" + wrongToken, std::nullopt, 403, true},
      {"page with upper-case t", good, "/?t=" + upperToken, std::nullopt, 403, true},
      {"page with part of t", good, "/?t=" + token.substr(0, 31), std::nullopt, 403, true},
      {"page with t in a header only", good, "/", token, 403, true},
      {"site icon", good, "/favicon.ico?t=" + token, token, 403},
      {"interface call", good, "/api/status", token, 200},
      {"interface call by localhost", "localhost:" + port, "/api/status", token, 200},
      {"query does not matter", good, "/api/status?x=1", token, 200},
      {"interface without x-token", good, "/api/status", std::nullopt, 403},
      {"interface with wrong x-token", good, "/api/status", wrongToken, 403},
      {"interface with upper-case x-token", good, "/api/status", upperToken, 403},
      {"interface with t in the query only", good, "/api/status?t=" + token, std::nullopt, 403},
      {"unknown interface path", good, "/api/nope", token, 404},
      {"trailing slash", good, "/api/ping/", token, 404},
      {"unknown interface path without token", good, "/api/nope", std::nullopt, 403},
      {"other case", good, "/API/status", token, 403},
      {"no slash after api", good, "/api", token, 403},
  };
  std::vector<Case> all = cases;
  if (std::string(machine) != "localhost" && !std::string(machine).empty()) {
    all.push_back({"machine name", std::string(machine) + ":" + port, page, std::nullopt, 403});
  }
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> head;
    if (c.host) head.push_back("host: " + *c.host);
    if (c.xToken) head.push_back("x-token: " + *c.xToken);
    const Reply reply = raw("GET " + c.target + " HTTP/1.1", head);
    EXPECT_EQ(reply.status, c.status);
    expectSecurityHeaders(reply);
    if (c.status == 403 && c.readableRefusal) {
      EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8");
      EXPECT_NE(reply.body.find("This page belongs to a VelvetCast Roku installer that has ended, "
                                "or it was opened from another address. Start VelvetCast Roku "
                                "Installer again."),
                std::string::npos);
      EXPECT_EQ(reply.header("set-cookie"), std::nullopt);
    } else if (c.status == 403) {
      expectJson(reply, 403, R"({"error":"forbidden"})");
    }
    if (c.status == 404) expectJson(reply, 404, R"({"error":"not found"})");
    if (c.status == 200 && c.target.starts_with("/api/")) expectJson(reply, 200, kIdleStatus);
    if (c.status == 200 && !c.target.starts_with("/api/")) {
      EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8");
      EXPECT_EQ(reply.header("Content-Security-Policy"),
                "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                "connect-src 'self'");
      EXPECT_NE(reply.body.find(R"(<meta name="ri-token" content=")" + token + "\">"),
                std::string::npos);
    }
  }
}

// A reload has no token in its address (the page took it out): the cookie
// set by the first load brings the page back, token and all. The cookie
// opens the page only, never the interface.
TEST_F(InstallerUiHttp, AReloadIsServedByTheSessionCookie) {
  const std::string port = std::to_string(running.port());
  const std::string host = "host: 127.0.0.1:" + port;
  const Reply first = raw("GET /?t=" + running.token() + " HTTP/1.1", {host});
  ASSERT_EQ(first.status, 200);
  const std::optional<std::string> setCookie = first.header("set-cookie");
  ASSERT_TRUE(setCookie);
  static const std::regex form("(ri_session_" + port + ")=([0-9a-f]{32}); Path=/; HttpOnly; SameSite=Strict");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*setCookie, match, form)) << *setCookie;
  const std::string cookie = match[1].str() + "=" + match[2].str();
  EXPECT_NE(match[2].str(), running.token());

  const struct {
    const char* name;
    std::string target;
    std::vector<std::string> head;
    int status;
  } cases[] = {
      {"reload", "/", {host, "cookie: theme=dark; " + cookie}, 200},
      {"another address's cookie", "/", {host, "cookie: ri_session_1=" + match[2].str()}, 403},
      {"a wrong session", "/", {host, "cookie: " + match[1].str() + "=" + std::string(32, 'a')}, 403},
      {"the interface by the cookie", "/api/status", {host, "cookie: " + cookie}, 403},
      {"another host by the cookie", "/", {"host: 127.0.0.2:" + port, "cookie: " + cookie}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = raw("GET " + c.target + " HTTP/1.1", c.head);
    EXPECT_EQ(reply.status, c.status);
    const bool page = reply.body.find(R"(<meta name="ri-token" content=")" + running.token() +
                                      "\">") != std::string::npos;
    EXPECT_EQ(page, c.status == 200);
  }
}

TEST_F(InstallerUiHttp, RequestBodies) {
  // A JSON object of exactly n bytes.
  auto objectOfSize = [](std::size_t n) {
    const std::string head = R"({"pad":")";
    const std::string tail = R"("})";
    return head + std::string(n - head.size() - tail.size(), 'x') + tail;
  };
  const std::string badUtf8 = "{\"host\":\"\xC3\x28\"}";
  std::string utf8Message;
  try {
    platform::utf8::decodeStrict(badUtf8);
  } catch (const platform::FormatError& e) {
    utf8Message = e.what();
  }
  ASSERT_FALSE(utf8Message.empty());

  struct Case {
    std::string name;
    std::string body;
    bool chunked;
    int status;
    std::optional<std::string> reply;  // none: any {"error": ...} with a message
  };
  const std::vector<Case> cases = {
      {"exactly the limit", objectOfSize(65536), false, 200, R"({"ok":true})"},
      {"one byte over", objectOfSize(65537), false, 400, R"({"error":"too large"})"},
      {"exactly the limit in small chunks", objectOfSize(65536), true, 200, R"({"ok":true})"},
      {"one byte over in small chunks", objectOfSize(65537), true, 400, R"({"error":"too large"})"},
      {"far over the limit", objectOfSize(1 << 20), false, 400, R"({"error":"too large"})"},
      {"empty body", "", false, 200, R"({"ok":true})"},
      {"array", "[1,2]", false, 400, R"({"error":"expected an object"})"},
      {"number", "42", false, 400, R"({"error":"expected an object"})"},
      {"text", "\"x\"", false, 400, R"({"error":"expected an object"})"},
      {"null", "null", false, 400, R"({"error":"expected an object"})"},
      {"malformed JSON", "{\"host\":", false, 400, std::nullopt},
      {"trailing garbage", "{} x", false, 400, std::nullopt},
      {"malformed UTF-8", badUtf8, false, 400, R"({"error":")" + utf8Message + R"("})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = c.chunked ? postChunked("/api/ping", c.body, 1000) : post("/api/ping", c.body);
    EXPECT_EQ(reply.status, c.status);
    expectSecurityHeaders(reply);
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    if (c.reply) {
      EXPECT_EQ(reply.body, *c.reply);
    } else {
      const auto json = reply.json();
      ASSERT_TRUE(json.is_object());
      ASSERT_EQ(json.as_object().size(), 1u);
      EXPECT_FALSE(json.at("error").as_string().empty());
      EXPECT_NE(json.at("error").as_string(), "expected an object");
    }
  }
}

TEST_F(InstallerUiHttp, MethodsAndRefusedRequests) {
  // Any method works; only POST has a body, so GET check has no host.
  expectJson(running.api("/api/status", std::nullopt), 200, kIdleStatus);
  expectJson(running.api("/api/status"), 200, kIdleStatus);
  const std::string noAddress =
      R"({"error":"That is not an address. Use something like 192.168.1.40."})";
  expectJson(running.api("/api/check", std::nullopt), 400, noAddress);
  expectJson(running.api("/api/devsettings", R"({"host":"::1"})"), 400, noAddress);
  // The address is judged before the password, and neither changes the status.
  expectJson(running.api("/api/install", R"({"host":"bad host","password":""})"), 400, noAddress);
  expectJson(running.api("/api/install", R"({"host":"192.168.1.40"})"), 400,
             R"({"error":"Type the password you chose on the TV."})");
  expectJson(running.api("/api/install", R"({"host":"192.168.1.40","password":null})"), 400,
             R"({"error":"Type the password you chose on the TV."})");
  expectJson(running.api("/api/status", std::nullopt), 200, kIdleStatus);
}

TEST_F(InstallerUiHttp, FailuresBecomeSentences) {
  struct Case {
    std::string name;
    std::function<void()> raise;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"own sentence", [] { throw roku::RokuException("The Roku said no."); },
       R"({"error":"The Roku said no."})"},
      {"unnamed kind", [] { throw std::runtime_error("boom"); },
       R"({"error":"Something went wrong: boom"})"},
      {"time limit", [] { throw platform::TimeoutError("timed out"); },
       R"({"error":"The Roku did not answer in time. Check that it is on and on the same network, then try again."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running.ui().discover = [raise = c.raise](platform::Duration) {
      raise();
      return noHosts(platform::Duration{});
    };
    expectJson(running.api("/api/scan"), 500, c.reply);
  }
}

platform::Task<std::vector<std::string>> hostsAfter(platform::Signal& release) {
  co_await release.wait();
  co_return std::vector<std::string>{};
}

platform::Task<void> callInto(std::uint16_t port, testing_support::Call call,
                              std::optional<Reply>& out) {
  // Awaited by name: the call is moved into the task (see platform/task.h).
  auto calling = testing_support::callAsync(port, std::move(call));
  out = co_await std::move(calling);
}

TEST_F(InstallerUiHttp, SlowScanDoesNotHoldOtherRequests) {
  platform::Signal release;
  running.ui().discover = [&release](platform::Duration) { return hostsAfter(release); };
  std::optional<Reply> scan;
  testing_support::Call call{"POST", "/api/scan", "{}",
                             {{"host", running.hostHeader()}, {"x-token", running.token()}}};
  platform::spawn(callInto(running.port(), call, scan));

  for (int i = 0; i < 3; ++i) {
    expectJson(running.api("/api/ping"), 200, R"({"ok":true})");
    expectJson(running.api("/api/status", std::nullopt), 200, kIdleStatus);
  }
  EXPECT_FALSE(scan.has_value());
  release.complete();
  platform::run(testing_support::pollUntil([&] { return scan.has_value(); }));
  expectJson(*scan, 200, R"({"devices":[]})");
}

TEST_F(InstallerUiHttp, QuitRepliesThenStops) {
  const Reply reply = running.api("/api/quit");
  // The whole reply arrived (its length was announced) before the close.
  expectJson(reply, 200, R"({"ok":true})");
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 5s)));
  EXPECT_THROW(running.api("/api/status", std::nullopt), platform::SocketError);
  // Stopping again does nothing more.
  platform::run(running.ui().stop());
  EXPECT_TRUE(running.ui().finished.completed());
}

platform::Task<void> callOrFail(std::uint16_t port, testing_support::Call call,
                                std::optional<Reply>& out, bool& failed) {
  try {
    // Awaited by name: the call is moved into the task (see platform/task.h).
    auto calling = testing_support::callAsync(port, std::move(call));
    out = co_await std::move(calling);
  } catch (const std::exception&) {
    // Cut by the server's close.
    failed = true;
  }
}

TEST_F(InstallerUiHttp, QuitWhileOtherConnectionsAreOpen) {
  platform::Signal release;
  running.ui().discover = [&release](platform::Duration) { return hostsAfter(release); };
  std::optional<Reply> scan;
  bool scanFailed = false;
  testing_support::Call call{"POST", "/api/scan", "{}",
                             {{"host", running.hostHeader()}, {"x-token", running.token()}}};
  platform::spawn(callOrFail(running.port(), call, scan, scanFailed));
  platform::run(platform::sleep(50ms));

  expectJson(running.api("/api/quit"), 200, R"({"ok":true})");
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 5s)));
  // The pending request's connection was dropped with the server.
  platform::run(testing_support::pollUntil([&] { return scanFailed || scan.has_value(); }));
  EXPECT_TRUE(scanFailed);
  release.complete();
  platform::run(platform::sleep(10ms));
}

class InstallerUiWatchdog : public testing::Test {
 protected:
  InstallerUiWatchdog() : running(quietInstaller()) { running.ui().idleLimit = 300ms; }
  RunningUi running;
};

TEST_F(InstallerUiWatchdog, NeverStopsBeforeTheFirstPing) {
  running.start();
  EXPECT_FALSE(platform::run(waitFor(running.ui().finished, 1500ms)));
  expectJson(running.api("/api/status", std::nullopt), 200, kIdleStatus);
}

TEST_F(InstallerUiWatchdog, StopsOnceThePingsStop) {
  running.start();
  // Pinging keeps it alive well past the limit.
  for (int i = 0; i < 12; ++i) {
    expectJson(running.api("/api/ping", std::nullopt), 200, R"({"ok":true})");
    platform::run(platform::sleep(100ms));
  }
  EXPECT_FALSE(running.ui().finished.completed());
  // Other calls are not pings.
  const auto lastPing = std::chrono::steady_clock::now();
  expectJson(running.api("/api/ping", std::nullopt), 200, R"({"ok":true})");
  for (int i = 0; i < 2; ++i) {
    running.api("/api/status", std::nullopt);
    platform::run(platform::sleep(100ms));
  }
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 5s)));
  const auto idle = std::chrono::steady_clock::now() - lastPing;
  // Not before the limit; within a tick (100 ms here) of it, with a margin.
  EXPECT_GT(idle, 300ms);
  EXPECT_LT(idle, 1500ms);
  EXPECT_THROW(running.api("/api/status", std::nullopt), platform::SocketError);
}

TEST_F(InstallerUiWatchdog, RefusedPingDoesNotKeepItAlive) {
  running.start();
  const auto lastPing = std::chrono::steady_clock::now();
  expectJson(running.api("/api/ping", std::nullopt), 200, R"({"ok":true})");
  // A ping with the wrong token, and one with a body that is not an object.
  for (int i = 0; i < 8 && !running.ui().finished.completed(); ++i) {
    testing_support::Call bad{"GET", "/api/ping", std::nullopt,
                              {{"host", running.hostHeader()}, {"x-token", "0"}}};
    try {
      EXPECT_EQ(running.call(bad).status, 403);
      EXPECT_EQ(running.api("/api/ping", "[]").status, 400);
    } catch (const std::exception&) {
      // The installer stopped with the request under way (a slow machine
      // makes few requests within the limit): what the test waits for.
      break;
    }
    platform::run(platform::sleep(50ms));
  }
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 5s)));
  EXPECT_LT(std::chrono::steady_clock::now() - lastPing, 1500ms);
}

// A page that never comes (no browser took the address) ends the program once
// the first-request limit has passed; the page loaded with the token, or a
// ping, is the page being there, and the ping limits take over.
TEST_F(InstallerUiWatchdog, PageThatNeverComesEndsTheProgram) {
  struct Case {
    const char* name;
    std::function<void(RunningUi&)> requests;
    bool stops;
  };
  const std::vector<Case> cases = {
      {"nothing asks", [](RunningUi&) {}, true},
      {"refused requests only",
       [](RunningUi& r) {
         testing_support::Call page{"GET", "/?t=0", std::nullopt, {{"host", r.hostHeader()}}};
         EXPECT_EQ(r.call(page).status, 403);
         testing_support::Call api{"GET", "/api/status", std::nullopt,
                                   {{"host", r.hostHeader()}, {"x-token", "0"}}};
         EXPECT_EQ(r.call(api).status, 403);
       },
       true},
      {"the page is loaded",
       [](RunningUi& r) {
         testing_support::Call page{
             "GET", "/?t=" + r.token(), std::nullopt, {{"host", r.hostHeader()}}};
         EXPECT_EQ(r.call(page).status, 200);
       },
       false},
      {"a ping", [](RunningUi& r) { r.api("/api/ping", std::nullopt); }, false},
      // What a second launch asks to learn whether this installer runs.
      {"status calls only",
       [](RunningUi& r) { expectJson(r.api("/api/status", std::nullopt), 200, kIdleStatus); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningUi fresh(quietInstaller());
    // Long enough for the requests to come first on a slow machine.
    fresh.ui().firstRequestLimit = 600ms;
    // Taken before the start, from which the limit counts.
    const auto started = std::chrono::steady_clock::now();
    fresh.start();
    c.requests(fresh);
    EXPECT_EQ(platform::run(waitFor(fresh.ui().finished, 2000ms)), c.stops);
    if (c.stops) {
      EXPECT_GT(std::chrono::steady_clock::now() - started, 600ms);
    }
  }
}

// An install started through the interface alone (no page, no ping) is not
// cut off by the first-request limit; the installer stops once it has ended.
TEST_F(InstallerUiWatchdog, PageThatNeverComesWaitsForARunningInstall) {
  running.ui().fetchPackage = [](roku::TransferProgress) -> platform::Task<roku::ChannelPackage> {
    co_await platform::sleep(1500ms);
    throw std::runtime_error("no package here");
  };
  running.start();
  EXPECT_EQ(running.api("/api/install", R"({"host":"127.0.0.1","password":"1"})").body,
            R"({"started":true})");
  // Passed already once the job runs (a slow machine cannot make the install
  // call come too late).
  running.ui().firstRequestLimit = 1ms;
  const auto installing = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 10s)));
  EXPECT_GT(std::chrono::steady_clock::now() - installing, 1000ms);
}

// The limits scaled by 1/100: a minute is 600 ms, the visible page's 30 s
// limit 300 ms, the background tab's 150 s limit 1500 ms. A background tab in
// Chrome or Edge wakes its timers once a minute, so its pings come that far
// apart.
class InstallerUiBackgroundTab : public testing::Test {
 protected:
  static constexpr auto kMinute = 600ms;

  InstallerUiBackgroundTab() : running(quietInstaller()) {
    running.ui().idleLimit = 300ms;
    running.ui().hiddenIdleLimit = 1500ms;
  }

  void ping(bool hidden) {
    expectJson(running.api("/api/ping", hidden ? R"({"hidden":true})" : R"({"hidden":false})"),
               200, R"({"ok":true})");
  }

  RunningUi running;
};

TEST_F(InstallerUiBackgroundTab, PingsOnceAMinuteKeepAHiddenPageAlive) {
  running.start();
  ping(false);
  for (int minute = 0; minute < 4; ++minute) {
    ping(true);
    EXPECT_FALSE(platform::run(waitFor(running.ui().finished, kMinute))) << "minute " << minute;
  }
  // The tab is closed: the longer limit still ends the program.
  const auto lastPing = std::chrono::steady_clock::now();
  ping(true);
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 5s)));
  const auto idle = std::chrono::steady_clock::now() - lastPing;
  EXPECT_GT(idle, 1500ms);
  EXPECT_LT(idle, 3s);
}

TEST_F(InstallerUiBackgroundTab, PageInViewKeepsTheShortLimit) {
  // A page back in view says so; once a minute is then too seldom, as is a
  // ping whose flag is not a yes.
  for (const char* body : {R"({"hidden":false})", "{}", R"({"hidden":"yes"})"}) {
    SCOPED_TRACE(body);
    RunningUi fresh(quietInstaller());
    fresh.ui().idleLimit = 300ms;
    fresh.ui().hiddenIdleLimit = 1500ms;
    fresh.start();
    expectJson(fresh.api("/api/ping", std::string(R"({"hidden":true})")), 200, R"({"ok":true})");
    expectJson(fresh.api("/api/ping", std::string(body)), 200, R"({"ok":true})");
    const auto lastPing = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::run(waitFor(fresh.ui().finished, kMinute)));
    EXPECT_GT(std::chrono::steady_clock::now() - lastPing, 300ms);
  }
}

TEST_F(InstallerUiBackgroundTab, NeverStopsWhileAnInstallRuns) {
  // The package takes longer than both limits to come; no ping meanwhile.
  running.ui().fetchPackage = [](roku::TransferProgress) -> platform::Task<roku::ChannelPackage> {
    co_await platform::sleep(2500ms);
    throw std::runtime_error("no package here");
  };
  running.start();
  ping(false);
  const auto started = std::chrono::steady_clock::now();
  const Reply reply = running.api("/api/install", R"({"host":"127.0.0.1","password":"1"})");
  EXPECT_EQ(reply.body, R"({"started":true})");
  EXPECT_TRUE(platform::run(waitFor(running.ui().finished, 10s)));
  // It stopped only once the job had ended, the page long gone by then.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 2500ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace ui
