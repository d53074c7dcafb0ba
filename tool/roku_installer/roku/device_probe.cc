#include "roku/device_probe.h"

#include "platform/event_loop.h"

namespace roku {

platform::Task<std::optional<DeviceIdentity>> identifyWithin(RokuClient& client,
                                                             platform::Duration limit) {
  // Cancelled when this returns, so it never outlives the client.
  platform::PeriodicTimer deadline(limit, [&client] { client.close(); });
  auto identity = co_await client.identify();
  co_return identity;
}

platform::Task<std::optional<DeviceIdentity>> probeDevice(std::string host,
                                                          platform::Duration limit,
                                                          std::uint16_t ecpPort) {
  RokuClient client(std::move(host), RokuClientSettings{.ecpPort = ecpPort, .timeout = limit});
  auto identity = co_await identifyWithin(client, limit);
  client.close();
  co_return identity;
}

}  // namespace roku
