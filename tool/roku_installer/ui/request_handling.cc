// The checks in front of the interface, the routes, request bodies and the
// JSON replies.

#include <algorithm>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/http_server.h"
#include "platform/utf8.h"
#include "ui/describe_error.h"
#include "ui/format_failure.h"
#include "ui/installer_ui.h"
#include "ui/page.h"
#include "ui/request_body.h"
#include "ui/request_values.h"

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

platform::Task<boost::json::object> internal::readJson(platform::HttpExchange& exchange) {
  platform::Bytes body;
  bool tooLarge = false;
  for (;;) {
    std::optional<platform::Bytes> chunk;
    try {
      chunk = co_await exchange.readChunk();
    } catch (const platform::RequestBodyError& e) {
      // The page's request broke, not the Roku: worded as the request's fault.
      throw internal::FormatFailure(e.what());
    }
    if (!chunk) break;
    body += *chunk;
    if (body.size() > kBodyLimit) {
      // Whatever the peer still sends is left to the server to drop.
      tooLarge = true;
      break;
    }
  }
  if (tooLarge) throw internal::FormatFailure("too large");
  if (body.empty()) co_return boost::json::object();

  std::string text;
  try {
    text = platform::utf8::decodeStrict(body);
  } catch (const platform::FormatError& e) {
    throw internal::FormatFailure(e.what());
  }
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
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
      if (sameSecret(exchange.query("t"), token())) {
        exchange.setStatus(200);
        exchange.setHeader("content-type", "text/html; charset=utf-8");
        exchange.setHeader("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; "
                           "script-src 'unsafe-inline'; connect-src 'self'");
        platform::Bytes page(kPageHtml);
        // Awaited by name: see platform/task.h.
        auto sending = exchange.send(std::move(page));
        co_await std::move(sending);
        co_return;
      }
      status = 403;
    } else if (!path.starts_with("/api/") || !sameSecret(exchange.header("x-token"), token())) {
      status = 403;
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

platform::Task<void> InstallerUi::route(platform::HttpExchange& exchange,
                                        const std::string& path) {
  boost::json::object request;
  if (exchange.method() == "POST") {
    request = co_await readJson(exchange);
  }

  // Every reply is built into a named object before it is sent.
  boost::json::object reply;
  int code = 200;
  if (path == "/api/ping") {
    lastPing_ = std::chrono::steady_clock::now();
    // A page in a background tab says so: its timers may then run only once
    // a minute.
    const auto* hidden = request.if_contains("hidden");
    pageHidden_ = hidden != nullptr && hidden->is_bool() && hidden->as_bool();
    reply = okObject();
  } else if (path == "/api/scan") {
    reply = co_await scan();
  } else if (path == "/api/check") {
    // Awaited by name: see platform/task.h.
    auto action = check(host(request));
    reply = co_await std::move(action);
  } else if (path == "/api/devsettings") {
    // Awaited by name: see platform/task.h.
    auto action = devSettings(host(request));
    reply = co_await std::move(action);
  } else if (path == "/api/install") {
    // The address is checked first, so a bad one is refused as such even
    // when the password is empty too.
    const std::string playerHost = host(request);
    const std::string password = internal::memberText(request, "password");
    reply = startInstall(playerHost, password);
  } else if (path == "/api/status") {
    reply = status();
  } else if (path == "/api/quit") {
    reply = okObject();
    co_await send(exchange, 200, reply);
    // Only once the reply has gone out.
    platform::spawn(stop());
    co_return;
  } else {
    code = 404;
    reply = errorObject("not found");
  }
  co_await send(exchange, code, reply);
}

}  // namespace ui
