// The simulated player's insides, shared by the files of its services:
// SimulatedPlayer::Impl (the settings, the servers, the records and what the
// player has taken), the reply a service hands to deliver(), and the entry
// points of the ECP service (ecp_service.cc) and the installer
// (installer_service.cc, upload_service.cc). The faults that break a reply
// are in fault_delivery.h. Everything here runs on the one event loop; a
// service's coroutine holds the player alive through ImplPtr.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/http_server.h"
#include "platform/task.h"
#include "roku_sim/console_server.h"
#include "roku_sim/digest_check.h"
#include "roku_sim/pages.h"
#include "roku_sim/simulated_player.h"
#include "roku_sim/ssdp_responder.h"

namespace sim {

using platform::Bytes;
using platform::HttpExchange;
using platform::Task;

inline constexpr std::string_view kHtml = "text/html; charset=utf-8";
inline constexpr std::string_view kUser = "rokudev";

// A reply before it is sent, whole or broken.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;

  Reply& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

struct SimulatedPlayer::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Options o)
      : options(std::move(o)), config(options.config), developerMode(options.developerMode) {
    installedApp = options.installed;
  }

  Options options;
  PlayerConfig config;
  bool developerMode;
  bool running = false;

  std::uint16_t ecpPort = 0;
  std::uint16_t installerPort = 0;
  std::uint16_t consolePort = 0;
  std::unique_ptr<platform::HttpServer> ecp;
  std::unique_ptr<platform::HttpServer> installer;
  std::unique_ptr<ConsoleServer> console;
  std::unique_ptr<SsdpResponder> ssdp;

  // Bumped when a service closes, so that stalled replies of the old service
  // give up.
  std::uint64_t ecpGeneration = 0;
  std::uint64_t installerGeneration = 0;

  DigestAuthority digest;
  std::vector<Record> records;
  std::uint64_t nextId = 1;
  std::vector<std::string> pressedKeys;
  std::vector<std::string> recentKeys;
  int developerSettingsOpened = 0;
  int launches = 0;
  // The channel installed last: its MD5, and its bytes while file bytes are
  // recorded.
  std::optional<std::string> installedMd5;
  std::optional<Bytes> installedPackage;
  std::optional<InstalledApp> installedApp;

  // --- Lifecycle.

  platform::HttpServer::Handler handler(Task<void> (*serve)(std::shared_ptr<Impl>, HttpExchange&)) {
    return [weak = weak_from_this(), serve](HttpExchange& ex) { return serve(weak.lock(), ex); };
  }

  void start();
  void stop();
  void openInstaller();
  void closeInstaller();
  void setDeveloperMode(bool on);

  // --- Records.

  std::uint64_t record(std::string service, HttpExchange& ex) {
    Record r;
    r.id = nextId++;
    r.service = std::move(service);
    r.method = ex.method();
    r.path = ex.target();
    r.timeMicros = platform::wallClockMicros();
    r.remote = ex.remoteAddress();
    r.headers = ex.headers();
    records.push_back(std::move(r));
    return records.back().id;
  }

  Record* find(std::uint64_t id) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->id == id) return &*it;
      if (it->id < id) break;
    }
    return nullptr;
  }

  std::optional<Fault> takeFault(Route route) {
    auto it = config.faults.find(route);
    if (it == config.faults.end()) return std::nullopt;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) config.faults.erase(it);
    if (f.times == 0) return std::nullopt;
    return f;
  }

  // --- Installer pieces.

  // Adds the Digest challenge (or the configured override) to a reply.
  void challenge(Reply& reply, bool stale);
  Reply unauthorized(bool stale);
  Reply page(int status, const std::vector<PageMessage>& messages);

  DeviceFacts facts() const {
    DeviceFacts f;
    f.userDeviceName = config.userDeviceName;
    f.friendlyDeviceName = config.friendlyDeviceName;
    f.modelName = config.modelName;
    f.modelNumber = config.modelNumber;
    f.serialNumber = config.serialNumber;
    f.softwareVersion = config.softwareVersion;
    f.macAddress = macAddressOf(config);
    f.networkType = config.networkType;
    f.developerEnabled = developerMode;
    f.limitedMode = config.limitedMode;
    return f;
  }

  void printConsole(const std::vector<std::string>& lines);

  // Records an SSDP datagram and gives the answer to it, if any.
  std::vector<std::string> searched(std::string_view datagram, const std::string& from);

  // Counts a key press; the Developer Settings sequence opens that screen.
  void keyPressed(const std::string& key);
};

using ImplPtr = std::shared_ptr<SimulatedPlayer::Impl>;

// The player's two HTTP services; each closes on its own.
enum class Service { ecp, installer };

// Serve one request of their port. A null player (stopped meanwhile) serves
// nothing.
Task<void> serveEcp(ImplPtr self, HttpExchange& ex);
Task<void> serveInstaller(ImplPtr self, HttpExchange& ex);

// POST /plugin_install, request `id`, its body not yet read.
Task<void> serveUpload(ImplPtr self, HttpExchange& ex, std::uint64_t id);

}  // namespace sim
