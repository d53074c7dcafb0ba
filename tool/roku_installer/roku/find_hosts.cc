#include "roku/find_hosts.h"

#include "platform/interfaces.h"
#include "roku/discovery.h"
#include "roku/remembered_players.h"

namespace roku {

platform::Task<std::vector<std::string>> findHosts(std::function<void()> beforeSweep,
                                                   FindSettings settings) {
  auto hosts = co_await discoverHosts(settings.wait);
  if (!hosts.empty()) co_return hosts;

  hosts = co_await rememberedHostsThatAnswer(loadRememberedPlayers(), settings.rememberedLimit,
                                             settings.sweep.ecpPort);
  if (!hosts.empty()) co_return hosts;

  auto targets = sweepTargets(platform::ipv4Interfaces());
  if (targets.empty()) co_return hosts;
  if (beforeSweep) beforeSweep();
  hosts = co_await sweepHosts(std::move(targets), settings.sweep);
  co_return hosts;
}

}  // namespace roku
