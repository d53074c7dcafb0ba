#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/errors.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A blocking call on a thread of its own, while the loop has nothing else to
// do: the loop waits for it instead of stopping, and the value comes back on
// the loop's thread.
TEST(RunOffLoop, TheLoopWaitsForTheThreadAndResumesOnItsOwn) {
  const auto loopThread = std::this_thread::get_id();
  std::thread::id workThread;
  std::thread::id resumedOn;
  const int value = run([&]() -> Task<int> {
    auto task = runOffLoop<int>([&] {
      workThread = std::this_thread::get_id();
      std::this_thread::sleep_for(50ms);
      return 7;
    });
    const int got = co_await std::move(task);
    resumedOn = std::this_thread::get_id();
    co_return got;
  }());
  EXPECT_EQ(value, 7);
  EXPECT_NE(workThread, loopThread);
  EXPECT_EQ(resumedOn, loopThread);
}

// The loop goes on serving other tasks while the call blocks: the call waits
// for something only another task of the loop's can give.
TEST(RunOffLoop, OtherTasksRunWhileTheCallBlocks) {
  std::promise<void> released;
  auto waitForRelease = released.get_future();
  bool releasedInTime = false;
  auto blocked = [&]() -> Task<void> {
    auto task = runOffLoop([&] { releasedInTime = waitForRelease.wait_for(10s) == std::future_status::ready; });
    co_await std::move(task);
  };
  auto releaser = [&]() -> Task<void> {
    co_await sleep(20ms);
    released.set_value();
  };
  std::vector<Task<void>> tasks;
  tasks.push_back(blocked());
  tasks.push_back(releaser());
  run(whenAll(std::move(tasks)));
  EXPECT_TRUE(releasedInTime);
}

// What the call throws is rethrown to the awaiting task, as it was.
TEST(RunOffLoop, AFailureReachesTheAwaitingTask) {
  auto failing = []() -> Task<std::string> {
    auto task = runOffLoop<std::string>([]() -> std::string { throw TimeoutError("no answer in time"); });
    co_return co_await std::move(task);
  };
  try {
    run(failing());
    FAIL() << "no failure";
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "no answer in time");
  }
}

}  // namespace
}  // namespace platform
