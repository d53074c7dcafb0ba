// Finding the players to offer the user, in this order:
//
//   1. the SSDP search (discoverHosts), on every interface;
//   2. when it finds nothing, the players remembered from earlier installs
//      that still answer at their address with their own serial number;
//   3. when none does, those with a MAC, woken (wake.h) all at once, each
//      asked again until its wait ends;
//   4. when those find nothing either, the sweep of the local /24 networks.
//
// The first step that finds anything gives the result. Never fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/task.h"
#include "roku/finding/sweep.h"

namespace roku {

struct FindSettings {
  // The SSDP search's wait.
  platform::Duration wait = std::chrono::seconds(3);
  // Each remembered player's question.
  platform::Duration rememberedLimit = std::chrono::seconds(1);
  SweepSettings sweep;
  // Called with a remembered player's name (its label when it has none)
  // just before its magic packet goes out (terminal mode says "Waking
  // NAME...").
  std::function<void(const std::string& name)> waking;
  std::uint16_t wakePort = 9;
};

// Hosts as text, sorted. `beforeSweep`, when given, is called once just
// before the sweep begins (terminal mode says what is coming), and not at all
// when there is nothing to sweep.
platform::Task<std::vector<std::string>> findHosts(std::function<void()> beforeSweep = {},
                                                   FindSettings settings = {});

}  // namespace roku
