// A quick question to one address: is a Roku player there, and which one?
//
// Both ask GET /query/device-info (RokuClient::identify) and bound the whole
// exchange, from making the connection to the end of the reply, with one
// deadline: when it passes, the client is closed by force, which cuts the
// request wherever it stands. Neither fails: no answer in time, a refused
// connection, any reply that is not a device-information document all give
// none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/task.h"
#include "roku/roku_client.h"
#include "roku/roku_device.h"

namespace roku {

// identify() on `client` within `limit`. When the limit passes the client is
// closed, so this is the last thing a caller does with it.
platform::Task<std::optional<DeviceIdentity>> identifyWithin(RokuClient& client,
                                                             platform::Duration limit);

// identifyWithin() on a client of its own for `host`, closed at the end.
platform::Task<std::optional<DeviceIdentity>> probeDevice(std::string host,
                                                          platform::Duration limit,
                                                          std::uint16_t ecpPort = 8060);

}  // namespace roku
