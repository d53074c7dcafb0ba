/*
 * Starts simulated players as background programs and questions them over HTTP on their control
 * port. Each question runs the event loop until its one request is done, so the callers are plain
 * blocking functions.
 */
#include "support/sim_players.h"

#include <chrono>

#include <boost/json/parse.hpp>

#include "platform/event_loop.h"
#include "platform/http_client.h"

namespace testing_support {

namespace {

// Takes its strings by value, so that the coroutine's frame owns them while it is suspended.
platform::Task<std::string> fetchText(std::string method, std::string url) {
  platform::HttpClient http;
  auto request = co_await http.open(method, url, std::chrono::seconds(5));
  auto response = co_await request.send({}, std::chrono::seconds(5));
  std::string body = co_await response.readAll(std::chrono::seconds(5));
  http.close(false);
  co_return body;
}

}  // namespace

Players::Players(const std::vector<Player>& players) {
  for (const Player& p : players) {
    std::vector<std::string> args = {"--address", p.address, "--control-port",
                                     std::to_string(kSimControlPort)};
    args.insert(args.end(), p.flags.begin(), p.flags.end());
    // The constructor waits for the ready text, so players start one after another and a player
    // that never shows it holds up the rest until its limit.
    running_.push_back(std::make_unique<BackgroundProgram>(ROKU_SIM_BIN, args, "roku_sim ready:"));
  }
}

bool Players::ready() const {
  for (const auto& p : running_) {
    if (!p->ready()) return false;
  }
  return true;
}

boost::json::value simControl(const std::string& address, const std::string& path,
                              const std::string& method) {
  return boost::json::parse(platform::run(
      fetchText(method, "http://" + address + ":" + std::to_string(kSimControlPort) + path)));
}

std::string lastUploadedFile(const std::string& address) {
  std::string id;
  // Later matches overwrite earlier ones: with installs recorded as ids 5 and then 8, the file
  // fetched is /records/8/file.
  const boost::json::value records = simControl(address, "/records");
  for (const auto& r : records.as_array()) {
    const auto& o = r.as_object();
    if (o.at("method") == "POST" && o.at("path") == "/plugin_install") {
      id = std::to_string(o.at("id").as_int64());
    }
  }
  if (id.empty()) return {};
  return platform::run(fetchText("GET", "http://" + address + ":" + std::to_string(kSimControlPort) +
                                            "/records/" + id + "/file"));
}

}  // namespace testing_support
