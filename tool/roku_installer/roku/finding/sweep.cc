/*
 * Finds players by asking addresses directly: interfaces become a list of targets, a limited
 * number of workers ask them, and the answers are cut to one host per player. The workers are
 * coroutines that share one counter and one result list, both owned by the sweepHosts() call that
 * waits for them. Results are stored by target position, so the order in which replies arrive does
 * not change which address is kept.
 */
#include "roku/finding/sweep.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "platform/event_loop.h"
#include "roku/finding/device_probe.h"
#include "roku/finding/discovery.h"

namespace roku {
namespace {

bool isPrivate(std::uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
}

// Asks targets[next], targets[next + 1], ... until none is left, and puts
// the serial number each one names at its place in `serials`; several of
// these share `next` and `serials`.
platform::Task<void> worker(const std::vector<std::string>& targets, std::size_t& next,
                            std::vector<std::optional<std::string>>& serials,
                            const SweepSettings& settings) {
  while (next < targets.size()) {
    // There is no suspension between the check and this increment, so workers on one event loop
    // cannot take the same index.
    const std::size_t index = next++;
    const std::string& host = targets[index];
    // Never fails: an answer that cannot be read loses this address only.
    // Awaited by name: see platform/task.h.
    auto probing = probeDevice(host, settings.limit, settings.ecpPort);
    std::optional<DeviceIdentity> identity = co_await std::move(probing);
    if (identity) serials[index] = std::move(identity->serialNumber);
  }
}

}  // namespace

std::vector<std::string> sweepTargets(const std::vector<platform::NetworkInterface>& interfaces) {
  // Gathered from all interfaces first, even those not swept, so that an address of one interface
  // is also left out of another's range.
  std::set<std::uint32_t> own;
  for (const auto& i : interfaces) {
    if (auto a = platform::ipv4Number(i.address)) own.insert(*a);
  }
  std::vector<std::string> out;
  std::set<std::uint32_t> taken;
  for (const auto& i : interfaces) {
    if (!worthSearching(i)) continue;
    const auto a = platform::ipv4Number(i.address);
    if (!a || !isPrivate(*a) || i.prefixLength < 1 || i.prefixLength > 24) continue;
    const std::uint32_t base = *a & 0xFFFFFF00u;
    for (std::uint32_t last = 1; last <= 254; ++last) {
      const std::uint32_t target = base | last;
      if (own.count(target) || !taken.insert(target).second) continue;
      out.push_back(platform::dottedIpv4(target));
    }
  }
  return out;
}

std::vector<std::string> onePerPlayer(const std::vector<SweepAnswer>& answers) {
  std::vector<std::string> hosts;
  // The views point into `answers`, which outlives this set.
  std::set<std::string_view> serials;
  for (const SweepAnswer& answer : answers) {
    if (!answer.serialNumber.empty() && !serials.insert(answer.serialNumber).second) continue;
    hosts.push_back(answer.host);
  }
  std::sort(hosts.begin(), hosts.end());
  return hosts;
}

platform::Task<std::vector<std::string>> sweepHosts(std::vector<std::string> targets,
                                                    SweepSettings settings) {
  std::size_t next = 0;
  std::vector<std::optional<std::string>> serials(targets.size());
  std::vector<platform::Task<void>> workers;
  // A `parallel` of 0 still gives one worker; an empty target list gives none.
  const std::size_t count = std::min(std::max<std::size_t>(settings.parallel, 1), targets.size());
  for (std::size_t i = 0; i < count; ++i) {
    workers.push_back(worker(targets, next, serials, settings));
  }
  // Awaited by name: see platform/task.h.
  auto all = platform::whenAll(std::move(workers));
  // The workers hold references to this call's variables, so all must end before `serials` is read
  // or the call returns.
  co_await std::move(all);
  std::vector<SweepAnswer> answers;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // No value means no usable answer; an empty string is an answer without a serial number and is
    // kept.
    if (serials[i]) answers.push_back({targets[i], std::move(*serials[i])});
  }
  co_return onePerPlayer(answers);
}

}  // namespace roku
