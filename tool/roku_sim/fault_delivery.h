// Sending a reply, broken as the route's fault says (Fault in
// simulated_player.h), and the waits that a closing service cuts short.
//
// deliver() takes the route's next fault (PlayerConfig::faults counts its
// uses down), marks the record with the fault's name before any wait, and then
// resets, stalls, replaces, spoils, pads, cuts or endlessly extends the reply.
// Write failures of a client that went away end the delivery quietly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "roku_sim/simulated_player_internal.h"

namespace sim {

// Waits `d`, but gives up early when the service closes. True when the wait
// ran its course.
Task<bool> pause(ImplPtr self, Service service, Duration d);

// Sets record `id`'s status, and its fault's name when `fault` is not empty.
void setStatus(SimulatedPlayer::Impl& p, std::uint64_t id, int status, std::string fault);

// The record's name for a fault, e.g. "delay,invalidUtf8"; "none" for none.
std::string describe(const Fault& f);

// Sends the reply to request `id`, broken as `route`'s fault says; no route:
// as it is.
Task<void> deliver(ImplPtr self, HttpExchange& ex, Service service, std::optional<Route> route,
                   Reply reply, std::uint64_t id);

}  // namespace sim
