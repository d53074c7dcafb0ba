#include "roku/finding/device_probe.h"

#include "platform/event_loop.h"

namespace roku {

platform::Task<std::optional<DeviceIdentity>> probeDevice(std::string host,
                                                          platform::Duration limit,
                                                          std::uint16_t ecpPort) {
  RokuClient client(std::move(host), RokuClientSettings{.ecpPort = ecpPort, .timeout = limit});
  auto identity = co_await client.identify();
  client.close();
  co_return identity;
}

namespace {

platform::Task<RokuDevice> label(std::string host, platform::Duration limit,
                                 std::uint16_t ecpPort) {
  RokuClient client(host, RokuClientSettings{.ecpPort = ecpPort, .timeout = limit});
  // Never fails: a host without an answer is listed by its address.
  std::optional<RokuDevice> device = co_await client.deviceInfo();
  client.close();
  co_return device ? std::move(*device) : RokuDevice{std::move(host), "", "", ""};
}

}  // namespace

platform::Task<std::vector<RokuDevice>> labelHosts(std::vector<std::string> hosts,
                                                   platform::Duration limit,
                                                   std::uint16_t ecpPort) {
  std::vector<platform::Task<RokuDevice>> asking;
  asking.reserve(hosts.size());
  for (std::string& host : hosts) asking.push_back(label(std::move(host), limit, ecpPort));
  // Awaited by name: see platform/task.h.
  auto all = platform::gather(std::move(asking));
  co_return co_await std::move(all);
}

}  // namespace roku
