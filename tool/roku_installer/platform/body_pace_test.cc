/*
 * Runs BodyPace::nextWait through a table of limits, byte counts and elapsed times, each row with
 * the wait it must give. Time points are computed from a fixed start and the clock is never read,
 * so no row really waits and the results do not depend on the machine's speed.
 */
#include "platform/body_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = BodyPace::Clock;

TEST(BodyPace, TheNextWaitEndsAtTheIdleLimitOrWhereTheAverageFallsUnderTheFloor) {
  // 30 s without a byte, 16 KiB/s on average once 30 s have passed.
  const PaceLimits limits{.idle = 30s, .grace = 30s, .minRate = 16 * 1024};
  struct Case {
    std::string what;
    PaceLimits limits;
    std::uint64_t bytes;  // received so far
    Clock::duration since;  // since the start
    Clock::duration wait;  // the next wait's limit
  };
  // At 16 KiB/s, 40 * 16 KiB are worth 40 s: 5 s are left at 35 s, none at 40 s. 100 * 16 KiB
  // leave 69 s at 31 s, cut to the idle 30 s.
  const std::vector<Case> cases = {
      {"at the start, the idle limit", limits, 0, 0s, 30s},
      {"nothing yet: the grace ends first", limits, 0, 10s, 20s},
      {"a trickle in the grace: the grace ends first", limits, 20, 20s, 10s},
      {"a trickle past the grace is already too slow", limits, 31, 31s, 0s},
      {"nothing at all past the grace", limits, 0, 45s, 0s},
      {"ahead of the floor: the idle limit", limits, 100 * 16 * 1024, 31s, 30s},
      {"a little ahead: until the floor catches up", limits, 40 * 16 * 1024, 35s, 5s},
      {"exactly at the floor", limits, 40 * 16 * 1024, 40s, 0s},
      {"no floor: only the idle limit, whatever the rate",
       {.idle = 30s, .grace = 30s, .minRate = 0}, 1, 3600s, 30s},
      {"small limits for tests", {.idle = 1s, .grace = 2s, .minRate = 16 * 1024}, 5, 1500ms,
       500ms},
      {"a huge count does not overflow", limits, ~std::uint64_t{0}, 40s, 30s},
  };
  const Clock::time_point start{std::chrono::hours(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BodyPace pace(c.limits, start);
    // Counted in two parts: the count adds up.
    pace.received(c.bytes / 2);
    // The remainder, not a second half, so that an odd count stays whole: 31 is 15 + 16.
    pace.received(c.bytes - c.bytes / 2);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(pace.nextWait(start + c.since)),
              c.wait);
  }
}

}  // namespace
}  // namespace platform
