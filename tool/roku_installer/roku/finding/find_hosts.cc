#include "roku/finding/find_hosts.h"

#include <algorithm>
#include <optional>

#include "platform/event_loop.h"
#include "platform/interfaces.h"
#include "roku/finding/discovery.h"
#include "roku/finding/remembered_players.h"
#include "roku/finding/wake.h"

namespace roku {
namespace {

// The remembered players with a MAC on a network of ours, woken all at once;
// those that answered, sorted.
platform::Task<std::vector<std::string>> wakeRemembered(
    const std::vector<RememberedPlayer>& remembered, const FindSettings& settings) {
  const auto interfaces = platform::ipv4Interfaces();
  std::vector<platform::Task<std::optional<std::string>>> wakes;
  for (const RememberedPlayer& player : remembered) {
    if (player.mac.empty() || wakeBroadcasts(interfaces, player.host).empty()) continue;
    if (settings.waking) settings.waking(player.name.empty() ? player.label : player.name);
    wakes.push_back(wakePlayer(player, settings.sweep.ecpPort, settings.wakePort));
  }
  std::vector<std::string> hosts;
  if (wakes.empty()) co_return hosts;
  // Awaited by name: see platform/task.h.
  auto gathering = platform::gather(std::move(wakes));
  auto answers = co_await std::move(gathering);
  for (auto& a : answers) {
    if (a) hosts.push_back(std::move(*a));
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  co_return hosts;
}

}  // namespace

platform::Task<std::vector<std::string>> findHosts(std::function<void()> beforeSweep,
                                                   FindSettings settings) {
  auto hosts = co_await discoverHosts(settings.wait);
  if (!hosts.empty()) co_return hosts;

  const std::vector<RememberedPlayer> remembered = loadRememberedPlayers();
  // Awaited by name: see platform/task.h.
  auto asking =
      rememberedHostsThatAnswer(remembered, settings.rememberedLimit, settings.sweep.ecpPort);
  hosts = co_await std::move(asking);
  if (!hosts.empty()) co_return hosts;

  // Awaited by name: see platform/task.h.
  auto waking = wakeRemembered(remembered, settings);
  hosts = co_await std::move(waking);
  if (!hosts.empty()) co_return hosts;

  auto targets = sweepTargets(platform::ipv4Interfaces());
  if (targets.empty()) co_return hosts;
  if (beforeSweep) beforeSweep();
  // Awaited by name: see platform/task.h.
  auto sweeping = sweepHosts(std::move(targets), settings.sweep);
  hosts = co_await std::move(sweeping);
  co_return hosts;
}

}  // namespace roku
