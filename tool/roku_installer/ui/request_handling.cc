// The checks in front of the interface, the routes, request bodies and the
// JSON replies.

#include <algorithm>
#include <iterator>
#include <string_view>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/json/serialize.hpp>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/http_server.h"
#include "platform/secret.h"
#include "platform/utf8.h"
#include "ui/describe_error.h"
#include "ui/format_failure.h"
#include "ui/installer_ui.h"
#include "ui/page_access.h"
#include "ui/request_body.h"
#include "ui/request_values.h"
#include "ui/wiping_json.h"

namespace ui {
namespace {

constexpr std::size_t kBodyLimit = 65536;

bool sameSecret(const std::optional<std::string>& given, const std::string& token) {
  return given && platform::crypto::equalSecrets(*given, token);
}

boost::json::object errorObject(std::string message) {
  boost::json::object out;
  out["error"] = std::move(message);
  return out;
}

boost::json::object okObject() {
  boost::json::object out;
  out["ok"] = true;
  return out;
}

}  // namespace

bool InstallerUi::hostOk(const platform::HttpExchange& exchange) const {
  // A request that names a host more than once is refused whatever the order
  // of the names: which one counts is not for the client to choose.
  const auto headers = exchange.headers();
  const auto hosts = std::count_if(headers.begin(), headers.end(), [](const auto& header) {
    return boost::algorithm::iequals(header.first, "host");
  });
  if (hosts > 1) return false;
  const std::string host = exchange.header("host").value_or("");
  const std::string port = std::to_string(server_->port());
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

namespace {

// Every text in a reply made fit to show: device names, the Roku's messages
// and console lines come from the network (line feeds kept, for the console).
void makeDisplaySafe(boost::json::value& value) {
  if (value.is_string()) {
    auto& text = value.as_string();
    text = platform::utf8::displaySafe(std::string_view(text.data(), text.size()),
                                       /*keepLineFeeds=*/true);
  } else if (value.is_array()) {
    for (auto& item : value.as_array()) makeDisplaySafe(item);
  } else if (value.is_object()) {
    for (auto& member : value.as_object()) makeDisplaySafe(member.value());
  }
}

}  // namespace

platform::Task<void> InstallerUi::send(platform::HttpExchange& exchange, int status,
                                       const boost::json::object& object) {
  exchange.setStatus(status);
  exchange.setHeader("content-type", "application/json; charset=utf-8");
  boost::json::value safe = object;
  makeDisplaySafe(safe);
  platform::Bytes text = boost::json::serialize(safe);
  // Awaited by name: see platform/task.h.
  auto sending = exchange.send(std::move(text));
  co_await std::move(sending);
}

platform::Task<std::optional<platform::Bytes>> internal::nextBodyChunk(
    platform::HttpExchange& exchange) {
  try {
    co_return co_await exchange.readChunk();
  } catch (const platform::RequestBodyError& e) {
    // The page's request broke, not the Roku: worded as the request's fault.
    throw internal::FormatFailure(e.what());
  }
}

platform::Task<boost::json::object> internal::readJson(platform::HttpExchange& exchange) {
  // The body can carry the password: its bytes are wiped once parsed, and it
  // is filled in place, since a buffer grown by copies leaves its earlier
  // contents behind.
  platform::Bytes body;
  platform::WipeOnExit wipeBody(body);
  bool tooLarge = false;
  for (;;) {
    std::optional<platform::Bytes> chunk = co_await internal::nextBodyChunk(exchange);
    if (!chunk) break;
    platform::WipeOnExit wipeChunk(*chunk);
    if (body.size() + chunk->size() > kBodyLimit) {
      // Whatever the peer still sends is left to the server to drop.
      tooLarge = true;
      break;
    }
    if (body.empty()) body.reserve(kBodyLimit);
    body += *chunk;
  }
  if (tooLarge) throw internal::FormatFailure("too large");
  if (body.empty()) co_return boost::json::object();

  std::string text;
  platform::WipeOnExit wipeText(text);
  try {
    text = platform::utf8::decodeStrict(body);
  } catch (const platform::FormatError& e) {
    throw internal::FormatFailure(e.what());
  }
  boost::system::error_code ec;
  boost::json::value value = internal::parseWiping(text, ec);
  if (ec) throw internal::FormatFailure(ec.message());
  if (!value.is_object()) throw internal::FormatFailure("expected an object");
  co_return std::move(value.as_object());
}

platform::Task<boost::json::object> InstallerUi::readJson(platform::HttpExchange& exchange) {
  return internal::readJson(exchange);
}

platform::Task<void> InstallerUi::handle(platform::HttpExchange& exchange) {
  // The four headers of every reply are the server's common headers (start).
  int status = 0;
  std::string error;
  try {
    const std::string path = exchange.path();
    if (!hostOk(exchange)) {
      status = 403;
    } else if (path == "/") {
      const std::string cookieName = internal::sessionCookieName(server_->port());
      const bool byAddress = sameSecret(exchange.query("t"), token());
      const auto cookie = internal::cookieValue(exchange.header("cookie").value_or(""), cookieName);
      const bool bySession = sameSecret(cookie, session_);
      exchange.setHeader("content-type", "text/html; charset=utf-8");
      exchange.setHeader("Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; "
                         "script-src 'unsafe-inline'; connect-src 'self'");
      platform::Bytes page;
      if (byAddress || bySession) {
        pageRequested_ = true;
        exchange.setStatus(200);
        if (byAddress) {
          exchange.setHeader("set-cookie", internal::sessionCookie(cookieName, session_));
        }
        page = internal::pageWithToken(token());
      } else {
        // An old tab or a copied address: a page a person can read.
        exchange.setStatus(403);
        page = platform::Bytes(internal::kNotHerePage);
      }
      // Awaited by name: see platform/task.h.
      auto sending = exchange.send(std::move(page));
      co_await std::move(sending);
      co_return;
    } else if (!path.starts_with("/api/") || !sameSecret(exchange.header("x-token"), token())) {
      status = 403;
    } else if (path == "/api/package") {
      // Its body is the file itself, not JSON.
      co_await receivePackage(exchange);
      co_return;
    } else {
      co_await route(exchange, path);
      co_return;
    }
    error = "forbidden";
  } catch (const internal::FormatFailure& e) {
    status = 400;
    error = e.what();
  } catch (...) {
    status = 500;
    error = describeError(std::current_exception());
  }
  // A reply that broke while being written cannot be followed by another.
  if (exchange.sent()) co_return;
  const boost::json::object reply = errorObject(std::move(error));
  try {
    co_await send(exchange, status, reply);
  } catch (...) {
    // The peer is gone; the server ends the connection.
  }
}

namespace {

// The method of a route that takes every method.
constexpr std::string_view kAnyMethod = "*";

}  // namespace

platform::Task<void> InstallerUi::route(platform::HttpExchange& exchange,
                                        const std::string& path) {
  // The interface calls. Each takes every method: the page sends GET to
  // read and POST with a JSON body to act, and only a POST's body is read,
  // so a call by another method answers as to an empty request.
  struct Route {
    std::string_view method;  // kAnyMethod: every one
    std::string_view path;
    platform::Task<boost::json::object> (InstallerUi::*answer)(const boost::json::object& request);
    // Run once the reply has gone out.
    void (InstallerUi::*afterReply)() = nullptr;
  };
  static constexpr Route kRoutes[] = {
      {kAnyMethod, "/api/ping", &InstallerUi::answerPing},
      {kAnyMethod, "/api/scan", &InstallerUi::answerScan},
      {kAnyMethod, "/api/check", &InstallerUi::answerCheck},
      {kAnyMethod, "/api/devsettings", &InstallerUi::answerDevSettings},
      {kAnyMethod, "/api/install", &InstallerUi::answerInstall},
      {kAnyMethod, "/api/status", &InstallerUi::answerStatus},
      {kAnyMethod, "/api/quit", &InstallerUi::answerQuit, &InstallerUi::stopSoon},
  };

  // The body is read whatever the path, so that a broken one is refused as
  // such (400) before an unknown path is (404).
  boost::json::object request;
  if (exchange.method() == "POST") {
    request = co_await readJson(exchange);
  }
  const auto found = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) {
    return r.path == path && (r.method == kAnyMethod || r.method == exchange.method());
  });
  if (found == std::end(kRoutes)) {
    const boost::json::object reply = errorObject("not found");
    co_await send(exchange, 404, reply);
    co_return;
  }
  // Every reply is built into a named object before it is sent.
  const boost::json::object reply = co_await (this->*found->answer)(request);
  co_await send(exchange, 200, reply);
  if (found->afterReply) (this->*found->afterReply)();
}

platform::Task<boost::json::object> InstallerUi::answerPing(const boost::json::object& request) {
  lastPing_ = std::chrono::steady_clock::now();
  // A page in a background tab says so: its timers may then run only once
  // a minute.
  const auto* hidden = request.if_contains("hidden");
  pageHidden_ = hidden != nullptr && hidden->is_bool() && hidden->as_bool();
  co_return okObject();
}

platform::Task<boost::json::object> InstallerUi::answerScan(const boost::json::object&) {
  co_return co_await scan();
}

platform::Task<boost::json::object> InstallerUi::answerCheck(const boost::json::object& request) {
  // Awaited by name: see platform/task.h.
  auto action = check(host(request));
  co_return co_await std::move(action);
}

platform::Task<boost::json::object> InstallerUi::answerDevSettings(
    const boost::json::object& request) {
  // Awaited by name: see platform/task.h.
  auto action = devSettings(host(request));
  co_return co_await std::move(action);
}

namespace {

// Only a true "again" installs over the same or a newer version; only a
// true "useRemembered" and "remember" touch the keyring.
bool flagOf(const boost::json::object& player, std::string_view name) {
  const auto* value = player.if_contains(name);
  return value && value->is_bool() && value->get_bool();
}

}  // namespace

platform::Task<boost::json::object> InstallerUi::answerInstall(const boost::json::object& request) {
  // One player, {"host", "password", "again", "useRemembered", "remember"},
  // or several, {"players": [{the same}, ...]}. Every address is
  // checked first, so a bad one is refused as such even when a password is
  // empty too.
  std::vector<PlayerRequest> players;
  const auto playerRequest = [](std::string host, const boost::json::object& entry) {
    return PlayerRequest{std::move(host), platform::Secret(internal::memberText(entry, "password")),
                         flagOf(entry, "again"),
                         {flagOf(entry, "useRemembered"), flagOf(entry, "remember")}};
  };
  if (const auto* several = request.if_contains("players")) {
    if (!several->is_array()) throw internal::FormatFailure("players: expected a list of Rokus");
    // The body limit bounds the list; the job refuses one too long.
    static const boost::json::object kNothing;
    for (const auto& item : several->get_array()) {
      const auto& entry = item.is_object() ? item.get_object() : kNothing;
      players.push_back(playerRequest(host(entry), entry));
    }
  } else {
    players.push_back(playerRequest(host(request), request));
  }
  co_return startInstall(std::move(players));
}

platform::Task<boost::json::object> InstallerUi::answerStatus(const boost::json::object&) {
  co_return status();
}

platform::Task<boost::json::object> InstallerUi::answerQuit(const boost::json::object&) {
  co_return okObject();
}

void InstallerUi::stopSoon() { platform::spawn(stop()); }

}  // namespace ui
