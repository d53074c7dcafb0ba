#include "roku/device_probe.h"

namespace roku {

platform::Task<std::optional<DeviceIdentity>> probeDevice(std::string host,
                                                          platform::Duration limit,
                                                          std::uint16_t ecpPort) {
  RokuClient client(std::move(host), RokuClientSettings{.ecpPort = ecpPort, .timeout = limit});
  auto identity = co_await client.identify();
  client.close();
  co_return identity;
}

}  // namespace roku
