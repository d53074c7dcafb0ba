// An ending signal while EndingSignals lives is a call on the loop, not the
// end of the process.
#include "platform/ending_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/event_loop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(EndingSignals, EachSignalIsACallOnTheLoop) {
  std::vector<int> caught;
  EndingSignals signals([&](int signal) { caught.push_back(signal); });
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGTERM}) {
    std::raise(signal);
    run(sleep(20ms));
  }
  EXPECT_EQ(caught, (std::vector<int>{SIGINT, SIGTERM, SIGHUP, SIGTERM}));
}

TEST(EndingSignalsDeathTest, GoneTheyEndTheProcessAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        { EndingSignals signals([](int) {}); }
        std::raise(SIGTERM);
        run(sleep(20ms));
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(endBySignal(SIGINT), testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace platform
