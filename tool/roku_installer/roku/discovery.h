// SSDP discovery of Roku players ("roku:ecp").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task.h"

namespace roku {

// Sends the search twice, half the wait apart, listens for the whole wait and
// gives the hosts named by the answers' LOCATION headers, without repeats,
// sorted by byte value. Never fails.
platform::Task<std::vector<std::string>> discoverHosts(
    platform::Duration wait = std::chrono::seconds(3));

// The host of an SSDP answer's LOCATION header, or none.
std::optional<std::string> parseSsdpHost(std::string_view answer);

}  // namespace roku
