#include "platform/body_pace.h"

#include <algorithm>

namespace platform {

BodyPace::Clock::duration BodyPace::nextWait(Clock::time_point now) const {
  const auto idle = std::chrono::duration_cast<Clock::duration>(limits_.idle);
  if (limits_.minRate == 0) return idle;
  // The average is under the floor from the moment the bytes so far would
  // have taken at the floor's rate, and never before the grace has passed.
  // In floating point: a count of bytes in microseconds can pass 2^63.
  const std::chrono::duration<double> atFloor(static_cast<double>(bytes_) /
                                              static_cast<double>(limits_.minRate));
  const auto grace = std::chrono::duration_cast<Clock::duration>(limits_.grace);
  const auto allowed =
      atFloor >= std::chrono::duration<double>(grace)
          ? std::chrono::duration_cast<Clock::duration>(
                std::min(atFloor, std::chrono::duration<double>(std::chrono::hours(24 * 365))))
          : grace;
  const auto left = start_ + allowed - now;
  return std::clamp(left, Clock::duration::zero(), idle);
}

}  // namespace platform
