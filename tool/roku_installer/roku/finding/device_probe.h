// A quick question to one address: is a Roku player there, and which one?
//
// probeDevice asks GET /query/device-info (RokuClient::identify) on a client
// of its own whose time limit is `limit`: the device client's one limit per
// request covers the whole exchange, from making the connection to the end
// of the reply. It never fails: no answer in time, a refused connection, any
// reply that is not a device-information document all give none.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/task.h"
#include "roku/player/roku_client.h"
#include "roku/player/roku_device.h"

namespace roku {

platform::Task<std::optional<DeviceIdentity>> probeDevice(std::string host,
                                                          platform::Duration limit,
                                                          std::uint16_t ecpPort = 8060);

// How long the players found by a search are each given to say who they
// are before they are listed by their address alone: a host that accepts and
// never answers must not hold up the list.
inline constexpr platform::Duration kLabelLimit = std::chrono::seconds(3);

// The device information of every host, all asked at once, each on a client
// of its own within `limit`; in the hosts' order, a host without information
// (no answer in time, a refused connection, a malformed reply) listed under
// its address alone. Never fails.
platform::Task<std::vector<RokuDevice>> labelHosts(std::vector<std::string> hosts,
                                                   platform::Duration limit = kLabelLimit,
                                                   std::uint16_t ecpPort = 8060);

}  // namespace roku
