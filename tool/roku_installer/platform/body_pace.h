// How long a reader may wait for the next bytes of a reply body, so that a
// server that stops sending, or sends too slowly to ever finish, ends the
// read instead of holding it for ever.
//
//   BodyPace pace(limits, Clock::now());        // when the head has come
//   auto wait = pace.nextWait(Clock::now());    // zero: already too slow
//   ... read for at most `wait` ...; pace.received(n);
//
// Two bounds, both counted from the start given: no wait lasts longer than
// `idle` without a byte; and once `grace` has passed, the body's average
// rate since the start must stay at or above `minRate` bytes a second. The
// next wait ends where the first of them would be broken. A pure
// calculation: the caller gives the time and does the reading.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/task.h"

namespace platform {

struct PaceLimits {
  // The longest wait for the next byte.
  Duration idle;
  // How long the body may take before its average rate counts.
  Duration grace;
  // The lowest average rate after `grace`, in bytes a second; 0: none.
  std::uint64_t minRate;
};

class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;

  BodyPace(PaceLimits limits, Clock::time_point start) : limits_(limits), start_(start) {}

  // Counts `bytes` more of the body as received.
  void received(std::uint64_t bytes) { bytes_ += bytes; }

  // The longest the next wait may last from `now`: the idle limit, cut to
  // the moment the average rate would fall under the floor; zero when it
  // already has.
  Clock::duration nextWait(Clock::time_point now) const;

 private:
  PaceLimits limits_;
  Clock::time_point start_;
  std::uint64_t bytes_ = 0;
};

}  // namespace platform
