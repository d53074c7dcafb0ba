// A quick question to one address: is a Roku player there, and which one?
//
// probeDevice asks GET /query/device-info (RokuClient::identify) on a client
// of its own whose time limit is `limit`: the device client's one limit per
// request covers the whole exchange, from making the connection to the end
// of the reply. It never fails: no answer in time, a refused connection, any
// reply that is not a device-information document all give none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/task.h"
#include "roku/roku_client.h"
#include "roku/roku_device.h"

namespace roku {

platform::Task<std::optional<DeviceIdentity>> probeDevice(std::string host,
                                                          platform::Duration limit,
                                                          std::uint16_t ecpPort = 8060);

}  // namespace roku
