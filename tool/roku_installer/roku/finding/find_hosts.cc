#include "roku/finding/find_hosts.h"

#include "platform/interfaces.h"
#include "roku/finding/discovery.h"
#include "roku/finding/remembered_players.h"

namespace roku {

platform::Task<std::vector<std::string>> findHosts(std::function<void()> beforeSweep,
                                                   FindSettings settings) {
  auto hosts = co_await discoverHosts(settings.wait);
  if (!hosts.empty()) co_return hosts;

  // Awaited by name: see platform/task.h.
  auto asking = rememberedHostsThatAnswer(loadRememberedPlayers(), settings.rememberedLimit,
                                          settings.sweep.ecpPort);
  hosts = co_await std::move(asking);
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
