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

Task<void> reply(HttpExchange& ex, int status, json::value body) {
  ex.setStatus(status);
  ex.setHeader("Content-Type", "application/json");
  co_await ex.send(json::serialize(body) + "\n");
}

json::value message(std::string_view key, json::value v) {
  json::object o;
  o[key] = std::move(v);
  return o;
}

Task<void> serve(SimulatedPlayer& player, HttpExchange& ex) {
  const std::string path = ex.path();
  const std::string& method = ex.method();
  const platform::Bytes body = co_await ex.readAll();

  if (path == "/records" && method == "GET") {
    co_await reply(ex, 200, player.recordsJson());
  } else if (path == "/records" && method == "DELETE") {
    const auto n = player.records().size();
    player.clearRecords();
    co_await reply(ex, 200, message("cleared", n));
  } else if (path.starts_with("/records/") && path.ends_with("/file") && method == "GET") {
    const std::string id = path.substr(9, path.size() - 9 - 5);
    for (const auto& r : player.records()) {
      if (std::to_string(r.id) == id && r.upload) {
        ex.setStatus(200);
        ex.setHeader("Content-Type", "application/octet-stream");
        co_await ex.send(r.upload->fileBytes);
        co_return;
      }
    }
    co_await reply(ex, 404, message("error", "no upload with that id"));
  } else if (path == "/config" && method == "GET") {
    co_await reply(ex, 200, player.configJson());
  } else if (path == "/config" && method == "POST") {
    std::string error;
    try {
      const json::value v = json::parse(body);
      if (!v.is_object()) throw std::invalid_argument("expected a JSON object");
      player.applyJson(v.get_object());
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      co_await reply(ex, 400, message("error", json::value(error)));
    } else {
      co_await reply(ex, 200, player.configJson());
    }
  } else if (path == "/state" && method == "GET") {
    co_await reply(ex, 200, player.stateJson());
  } else if (path == "/console" && method == "POST") {
    player.writeConsole(body);
    co_await reply(ex, 200, message("clients", player.consoleClients()));
  } else {
    co_await reply(ex, 404, message("error", "not found"));
  }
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
