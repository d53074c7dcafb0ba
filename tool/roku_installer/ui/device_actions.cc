// The actions the page uses before an install: the address of a request,
// the scan, the check of one player and the Developer Settings key presses.
// Each makes its own client and closes it on every way out.
#include <optional>
#include <tuple>

#include <boost/json/array.hpp>

#include "platform/event_loop.h"
#include "roku/finding/device_probe.h"
#include "roku/install_flow.h"
#include "roku/versions/player_versions.h"
#include "ui/client_closer.h"
#include "ui/installer_ui.h"
#include "ui/request_values.h"
#include "ui/version_facts.h"

namespace ui {

using namespace std::chrono_literals;

std::string InstallerUi::host(const boost::json::object& request) const {
  return internal::normaliseHost(request);
}

platform::Task<boost::json::object> InstallerUi::scan() {
  auto discovery = discover(3s);
  auto hosts = co_await std::move(discovery);
  // Every entry at the same time, each with its own client; the reply keeps
  // the discovery's order.
  std::vector<platform::Task<boost::json::object>> queries;
  queries.reserve(hosts.size());
  for (const auto& h : hosts) queries.push_back(scanEntry(h));
  // Awaited by name: see platform/task.h.
  auto gathering = platform::gather(std::move(queries));
  auto entries = co_await std::move(gathering);

  boost::json::array devices;
  for (auto& entry : entries) devices.emplace_back(std::move(entry));
  boost::json::object reply;
  reply["devices"] = std::move(devices);
  co_return reply;
}

platform::Task<boost::json::object> InstallerUi::scanEntry(std::string playerHost) {
  internal::ClientCloser client(newClient(playerHost));
  // Never fails, whatever one host sends: the others keep their names.
  auto device = co_await client->deviceInfo(roku::kLabelLimit);
  // A player that does not answer is still listed, under its address.
  const std::string label = device ? device->label() : roku::RokuDevice{playerHost, "", "", ""}.label();
  boost::json::object entry;
  entry["host"] = playerHost;
  entry["label"] = label;
  co_return entry;
}

platform::Task<boost::json::object> InstallerUi::check(std::string playerHost) {
  internal::ClientCloser client(newClient(playerHost));
  // Awaited by name: see platform/task.h.
  auto probes = platform::both(client->deviceInfo(), client->installerUp());
  auto answers = co_await std::move(probes);
  const auto& device = std::get<0>(answers);
  const bool installerUp = std::get<1>(answers);

  // A player that gave no device information gives no list of channels
  // either: it is not asked again.
  roku::VersionVerdict versions;
  if (device) {
    std::optional<roku::ManifestFacts> facts;
    if (packageFacts) {
      // The facts may come from reading the package file: off the loop.
      auto reading = platform::runOffLoop(
          std::function<std::optional<roku::ManifestFacts>()>(packageFacts));
      facts = co_await std::move(reading);
    }
    // Awaited by name: see platform/task.h.
    auto reading = roku::readVersions(*client, std::move(facts));
    versions = co_await std::move(reading);
  }

  boost::json::object reply;
  reply["host"] = playerHost;
  reply["label"] = device ? device->labelWithSystem()
                          : roku::RokuDevice{playerHost, "", "", ""}.label();
  reply["reachable"] = device.has_value() || installerUp;
  reply["installerUp"] = installerUp;
  putVersionFacts(reply, versions);
  if (installerUp) {
    // For the password step (roku::passwordMemory); without a keyring the
    // reply is as it always was.
    const roku::PasswordMemory memory = co_await roku::passwordMemory(*client);
    if (memory.keyring) reply["keyring"] = true;
    if (memory.remembered) reply["rememberedPassword"] = *memory.remembered;
  }
  co_return reply;
}

platform::Task<boost::json::object> InstallerUi::devSettings(std::string playerHost) {
  internal::ClientCloser client(newClient(playerHost));
  bool ok = true;
  try {
    co_await client->openDeveloperSettings();
  } catch (...) {
    // Whatever went wrong, the user does it with the remote instead.
    ok = false;
  }
  boost::json::object reply;
  reply["ok"] = ok;
  if (!ok) {
    reply["error"] =
        "The Roku did not accept that. Do it with the remote instead (the keys are listed on "
        "this page).";
  }
  co_return reply;
}

}  // namespace ui
