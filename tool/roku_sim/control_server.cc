/*
 * Lets HTTP requests inspect and steer one SimulatedPlayer. For each exchange serve reads the
 * whole body, passes it with method and path to route, and sends the Response that comes back. All
 * work on the player happens in route, which has no suspension point and so finishes in one go.
 * The handler keeps a reference to the player, which must therefore outlive the server.
 */
#include "roku_sim/control_server.h"

#include <stdexcept>

#include <boost/json.hpp>

#include "platform/http_server.h"
#include "roku_sim/simulated_player.h"

namespace sim {
namespace {

namespace json = boost::json;
using platform::HttpExchange;
using platform::Task;

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  platform::Bytes body;
};

Response jsonResponse(int status, const json::value& v) {
  return Response{status, "application/json", json::serialize(v) + "\n"};
}

// Wraps one value in an object: message(200, "cleared", 3) has the body {"cleared":3} and a line
// end.
Response message(int status, std::string_view key, json::value v) {
  json::object o;
  o[key] = std::move(v);
  return jsonResponse(status, o);
}

Response route(SimulatedPlayer& player, const std::string& method, const std::string& path,
               const platform::Bytes& body) {
  if (path == "/records" && method == "GET") return jsonResponse(200, player.recordsJson());
  if (path == "/records" && method == "DELETE") {
    // Counted before clearing, as the reply tells how many records were removed.
    const auto n = player.records().size();
    player.clearRecords();
    return message(200, "cleared", n);
  }
  if (path.starts_with("/records/") && path.ends_with("/file") && method == "GET") {
    // Cuts off the 9 characters of "/records/" and the 5 of "/file": "/records/12/file" has 16,
    // which leaves 2, "12".
    const std::string id = path.substr(9, path.size() - 9 - 5);
    for (const auto& r : player.records()) {
      // Ids are compared as text, so "012" or "x" matches no record and ends in the 404 without
      // any number parsing.
      if (std::to_string(r.id) == id && r.upload) {
        return Response{200, "application/octet-stream", r.upload->fileBytes};
      }
    }
    return message(404, "error", "no upload with that id");
  }
  if (path == "/config" && method == "GET") return jsonResponse(200, player.configJson());
  if (path == "/config" && method == "POST") {
    try {
      const json::value v = json::parse(body);
      if (!v.is_object()) throw std::invalid_argument("expected a JSON object");
      player.applyJson(v.get_object());
    } catch (const std::exception& e) {
      // Malformed JSON, a value that isn't an object and a refused setting all end here; for a
      // SettingError the text names the key.
      return message(400, "error", json::value(e.what()));
    }
    return jsonResponse(200, player.configJson());
  }
  if (path == "/state" && method == "GET") return jsonResponse(200, player.stateJson());
  if (path == "/reset" && method == "POST") {
    player.reset();
    return jsonResponse(200, player.stateJson());
  }
  if (path == "/console" && method == "POST") {
    player.writeConsole(body);
    return message(200, "clients", player.consoleClients());
  }
  // A known path with another method also ends here, since each branch tests both.
  return message(404, "error", "not found");
}

Task<void> serve(SimulatedPlayer& player, HttpExchange& ex) {
  const platform::Bytes body = co_await ex.readAll();
  Response r = route(player, ex.method(), ex.path(), body);
  ex.setStatus(r.status);
  ex.setHeader("Content-Type", r.contentType);
  // Awaited by name: see platform/task.h.
  auto sending = ex.send(std::move(r.body));
  co_await std::move(sending);
}

}  // namespace

ControlServer::ControlServer(SimulatedPlayer& player, std::string_view address,
                             std::uint16_t port)
    : server_(std::make_unique<platform::HttpServer>(
          address, port, [&player](HttpExchange& ex) { return serve(player, ex); })) {}

ControlServer::~ControlServer() = default;

std::uint16_t ControlServer::port() const { return server_->port(); }

void ControlServer::start() { server_->start(); }

Task<void> ControlServer::close() { co_await server_->close(); }

}  // namespace sim
