// The simulated player's lifecycle (start, stop, developer mode opening and
// closing the installer and console), its records and state for tests, and
// the console lines it prints. The services live in ecp_service.cc,
// installer_service.cc and upload_service.cc, the broken replies in
// fault_delivery.cc, the settings' names in player_names.cc.
#include "roku_sim/simulated_player.h"

#include <stdexcept>

#include <boost/json.hpp>

#include "platform/event_loop.h"
#include "roku_sim/config_json.h"
#include "roku_sim/simulated_player_internal.h"

namespace sim {
namespace {

// Ends every line with CR LF, the last one too, so that two broadcasts in a row never run
// together: "a" and "b" give "a\r\nb\r\n".
std::string consoleText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

// Tells a missing field from an empty one: a field sent without text gives an empty string, a name
// that was not sent gives nullopt.
std::optional<std::string> UploadRecord::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

// Developer mode and the console keep their defaults (on), so start() opens the installer and
// console as well as ECP.
SimulatedPlayer::Options SimulatedPlayer::Options::forTests() {
  Options o;
  o.ecpPort = 0;
  o.installerPort = 0;
  o.consolePort = 0;
  o.ssdp = false;
  o.ssdpPort = 0;
  return o;
}

void SimulatedPlayer::Impl::printConsole(const std::vector<std::string>& lines) {
  if (console && !lines.empty()) console->broadcast(consoleText(lines));
}

void SimulatedPlayer::Impl::start() {
  // Thrown outside the try block, so a second start() does not reach the stop() below and leaves
  // the running player alone.
  if (running) throw std::logic_error("the simulated player is already running");
  // The members are overwritten with the bound numbers, so each start begins again from the
  // options; a configured 0 may give another port after a restart.
  ecpPort = options.ecpPort;
  installerPort = options.installerPort;
  consolePort = options.consolePort;
  try {
    ecp = std::make_unique<platform::HttpServer>(options.address, ecpPort, handler(&serveEcp));
    ecpPort = ecp->port();
    ecp->start();
    running = true;
    if (developerMode) {
      openInstaller();
    } else {
      // Learn the port numbers that will be used once developer mode is on.
      installerPort =
          platform::HttpServer(options.address, installerPort, [](HttpExchange&) -> Task<void> {
            co_return;
          }).port();
      if (options.console) consolePort = ConsoleServer(options.address, consolePort).port();
    }
    if (options.ssdp) {
      SsdpResponder::Options o;
      o.interfaceAddress = options.ssdpInterface;
      o.group = options.ssdpGroup;
      o.port = options.ssdpPort;
      o.replyAddress = options.address;
      // The responder belongs to this Impl, so its callback holds only a weak pointer; a shared
      // one would form a cycle and keep the player from being destroyed.
      ssdp = std::make_unique<SsdpResponder>(
          o, [weak = weak_from_this()](std::string_view datagram, const std::string& from,
                                       std::uint16_t) -> std::vector<std::string> {
            auto self = weak.lock();
            if (!self) return {};
            return self->searched(datagram, from);
          });
    }
  } catch (...) {
    // Whatever was opened before the failure is closed again; stop() copes with a half-started
    // player because the servers not yet made are null.
    stop();
    throw;
  }
}

// Opens only what is not open yet, so turning developer mode on twice changes nothing. The bound
// port is written back: if 0 became 40001, closing and opening again asks for 40001, and clients
// can keep the number.
void SimulatedPlayer::Impl::openInstaller() {
  if (!installer) {
    installer = std::make_unique<platform::HttpServer>(options.address, installerPort,
                                                       handler(&serveInstaller));
    installerPort = installer->port();
    installer->start();
  }
  if (options.console && !console) {
    console = std::make_unique<ConsoleServer>(options.address, consolePort);
    consolePort = console->port();
    // The flood setting is read from the config at each call, so it can be switched while the
    // console is open.
    console->start(config.consoleBanner, [weak = weak_from_this()] {
      auto self = weak.lock();
      return self && self->config.consoleFlood;
    });
  }
}

void SimulatedPlayer::Impl::closeInstaller() {
  ++installerGeneration;
  installer.reset();
  if (console) {
    console->close();
    console.reset();
  }
}

// May be called before start() or twice. Developer mode, records, the installed channel and the
// port numbers survive it.
void SimulatedPlayer::Impl::stop() {
  ++ecpGeneration;
  closeInstaller();
  ecp.reset();
  ssdp.reset();
  running = false;
}

void SimulatedPlayer::Impl::setDeveloperMode(bool on) {
  developerMode = on;
  // While stopped only the flag changes; the next start() acts on it.
  if (!running) return;
  if (on) {
    openInstaller();
  } else {
    closeInstaller();
  }
}

SimulatedPlayer::SimulatedPlayer(Options options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

// Service coroutines may still share the Impl, so dropping the pointer alone might leave the ports
// open; stopping here closes them at once.
SimulatedPlayer::~SimulatedPlayer() { impl_->stop(); }

void SimulatedPlayer::start() { impl_->start(); }
void SimulatedPlayer::stop() { impl_->stop(); }

const std::string& SimulatedPlayer::address() const { return impl_->options.address; }
std::uint16_t SimulatedPlayer::ecpPort() const { return impl_->ecpPort; }
std::uint16_t SimulatedPlayer::installerPort() const { return impl_->installerPort; }
std::uint16_t SimulatedPlayer::consolePort() const { return impl_->consolePort; }
// Unlike the other ports, which keep their last number after a stop, this falls back to 0 as soon
// as the responder is gone.
std::uint16_t SimulatedPlayer::ssdpPort() const {
  return impl_->ssdp ? impl_->ssdp->port() : 0;
}
std::string SimulatedPlayer::ecpUrl() const {
  return "http://" + address() + ":" + std::to_string(ecpPort());
}
std::string SimulatedPlayer::installerUrl() const {
  return "http://" + address() + ":" + std::to_string(installerPort());
}

PlayerConfig& SimulatedPlayer::config() { return impl_->config; }
const PlayerConfig& SimulatedPlayer::config() const { return impl_->config; }

bool SimulatedPlayer::developerMode() const { return impl_->developerMode; }
void SimulatedPlayer::setDeveloperMode(bool on) { impl_->setDeveloperMode(on); }

// "developerMode" is not a member of PlayerConfig, so it is checked and taken out before
// withJson() sees the rest. The config is assigned only once both have passed: a bad key beside
// "developerMode": false leaves the mode on.
void SimulatedPlayer::applyJson(const boost::json::object& changes) {
  boost::json::object rest = changes;
  std::optional<bool> mode;
  if (auto it = rest.find("developerMode"); it != rest.end()) {
    if (!it->value().is_bool()) throw std::invalid_argument("developerMode: expected true or false");
    mode = it->value().get_bool();
    rest.erase(it);
  }
  impl_->config = withJson(impl_->config, rest);
  // Switched last, so a console opened by this call already gets the banner set in the same
  // object.
  if (mode && *mode != impl_->developerMode) setDeveloperMode(*mode);
}

boost::json::object SimulatedPlayer::configJson() const {
  auto o = toJson(impl_->config);
  o["developerMode"] = impl_->developerMode;
  return o;
}

// This is the live list: a request arriving later may move its elements, so don't hold a reference
// to one while the event loop runs.
const std::vector<Record>& SimulatedPlayer::records() const { return impl_->records; }
// Ids go on counting, so a request still in progress finds no record under its old id rather than
// someone else's. The count of opened developer settings stays.
void SimulatedPlayer::clearRecords() {
  impl_->records.clear();
  impl_->pressedKeys.clear();
}

boost::json::array SimulatedPlayer::recordsJson() const {
  boost::json::array a;
  for (const auto& r : impl_->records) a.push_back(toJson(r));
  return a;
}

std::vector<std::string> SimulatedPlayer::keys() const { return impl_->pressedKeys; }

int SimulatedPlayer::developerSettingsOpened() const { return impl_->developerSettingsOpened; }

const std::optional<std::string>& SimulatedPlayer::installedPackageMd5() const {
  return impl_->installedMd5;
}

const std::optional<platform::Bytes>& SimulatedPlayer::installedPackage() const {
  return impl_->installedPackage;
}

const std::optional<InstalledApp>& SimulatedPlayer::installedApp() const {
  return impl_->installedApp;
}

void SimulatedPlayer::reset() {
  impl_->installedApp.reset();
  impl_->installedMd5.reset();
  impl_->installedPackage.reset();
}

std::size_t SimulatedPlayer::consoleClients() const {
  return impl_->console ? impl_->console->clients() : 0;
}

// Sends the bytes as given, with no line ends added, and drops them while the console is closed.
void SimulatedPlayer::writeConsole(std::string_view bytes) {
  if (impl_->console) impl_->console->broadcast(bytes);
}

boost::json::object SimulatedPlayer::stateJson() const {
  boost::json::object o;
  o["running"] = impl_->running;
  o["developerMode"] = impl_->developerMode;
  o["address"] = address();
  o["ecpPort"] = ecpPort();
  o["installerPort"] = installerPort();
  o["consolePort"] = consolePort();
  o["ssdpPort"] = ssdpPort();
  boost::json::array keyList;
  for (const auto& k : keys()) keyList.emplace_back(k);
  o["keys"] = std::move(keyList);
  o["developerSettingsOpened"] = impl_->developerSettingsOpened;
  o["launches"] = impl_->launches;
  o["consoleClients"] = consoleClients();
  // Both branches are made JSON values because the conditional needs one common type; null keeps
  // the key present when nothing is installed.
  o["installedPackageMd5"] = impl_->installedMd5 ? boost::json::value(*impl_->installedMd5)
                                                  : boost::json::value(nullptr);
  if (impl_->installedApp) {
    o["installedApp"] = {{"title", impl_->installedApp->title},
                         {"version", impl_->installedApp->version}};
  } else {
    o["installedApp"] = nullptr;
  }
  // Only the number of records; recordsJson() gives their contents.
  o["records"] = impl_->records.size();
  return o;
}

}  // namespace sim
