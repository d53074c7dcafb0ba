// What the in-process fault tests share: a real channel to upload, the
// settings that point a device client at a simulated player, and a clock.
#pragma once

#include <chrono>

#include "platform/bytes.h"
#include "roku/player/roku_client.h"
#include "roku_sim/simulated_player.h"
#include "support/zip_files.h"

namespace fault_tests {

using Clock = std::chrono::steady_clock;

inline const platform::Bytes kPackage = testing_support::channelZip();

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The default settings, at the player's ports.
inline roku::RokuClientSettings portsOf(const sim::SimulatedPlayer& player) {
  return {.installerPort = player.installerPort(),
          .ecpPort = player.ecpPort(),
          .consolePort = player.consolePort()};
}

}  // namespace fault_tests
