/*
 * Compares progressText() with exact expected strings, at the values where cutting and rounding
 * would differ; ProgressLine's drawing is not exercised.
 */
#include "roku_installer/progress_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace cli {
namespace {

TEST(ProgressText, MegabytesAndPercentAreCutNotRounded) {
  struct Case {
    // Names the case in a failure message; the text passed to progressText() is the same for all.
    const char* what;
    std::uint64_t done;
    std::optional<std::uint64_t> total;
    std::string text;
  };
  constexpr std::uint64_t kMb = 1024 * 1024;
  // 1363149 is the smallest count that reaches both 1.3 MB and 26% of 5 MB; one byte less would
  // give 1.2 and 25%. One byte short of the total gives 49 tenths and 99%.
  const std::vector<Case> cases = {
      {.what = "a quarter", .done = 1363149, .total = 5 * kMb,
       .text = "Sending to the Roku  1.3 of 5.0 MB  26%"},
      {.what = "nearly all shows neither 5.0 nor 100%", .done = 5 * kMb - 1, .total = 5 * kMb,
       .text = "Sending to the Roku  4.9 of 5.0 MB  99%"},
      {.what = "all", .done = 5 * kMb, .total = 5 * kMb,
       .text = "Sending to the Roku  5.0 of 5.0 MB  100%"},
      {.what = "nothing yet", .done = 0, .total = 64 * kMb,
       .text = "Sending to the Roku  0.0 of 64.0 MB  0%"},
      {.what = "an empty body", .done = 0, .total = 0,
       .text = "Sending to the Roku  0.0 of 0.0 MB  100%"},
      {.what = "no total", .done = 3 * kMb / 2, .total = std::nullopt,
       .text = "Sending to the Roku  1.5 MB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressText("Sending to the Roku", c.done, c.total), c.text) << c.what;
  }
}

}  // namespace
}  // namespace cli
