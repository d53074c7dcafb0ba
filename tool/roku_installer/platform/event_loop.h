// The program's single event loop, and the small tools the rest of the code
// needs around it: running a task to its end, starting a task in the
// background, pauses, waiting for several tasks, a one-shot signal and a
// periodic timer.
//
// Everything runs on one thread. A Task started with spawn() or awaited from
// run() interleaves with others only where it waits. A call that can only
// block (a system library without a way to wait on the loop) goes through
// runOffLoop, so that the loop goes on serving the others meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/task.h"

namespace boost::asio {
class io_context;
}

namespace platform {

// The one event loop.
boost::asio::io_context& loop();

// Runs the loop until `task` has completed; rethrows its failure. Other work
// still queued on the loop stays queued for the next run.
void runUntilDone(Task<void> task);

// Starts `task` in the background. A failure that escapes it is dropped: the
// caller is expected to handle failures inside the task.
void spawn(Task<void> task);

// Completes after `d` has passed.
Task<void> sleep(Duration d);

// Microseconds since the Unix epoch, from the wall clock.
std::int64_t wallClockMicros();

// Runs every task at the same time and completes when all have ended. When
// one or more failed, the first failure (in list order) is rethrown, but only
// after every task has ended.
Task<void> whenAll(std::vector<Task<void>> tasks);

namespace detail {
template <class T>
Task<void> storeInto(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

// Runs `task` on the loop to its end and gives its result.
template <class T>
T run(Task<T> task) {
  std::optional<T> out;
  runUntilDone(detail::storeInto(std::move(task), out));
  return std::move(*out);
}
inline void run(Task<void> task) { runUntilDone(std::move(task)); }

// Runs `work` on the program's one worker thread (calls run one at a time,
// in the order they came) and completes, back on the loop's thread, when it
// has returned; rethrows what it threw. The loop serves other tasks
// meanwhile. `work` must not touch, without a lock, anything the loop's
// tasks use. Should the program end during a call, the system ends it.
Task<void> runOffLoop(std::function<void()> work);

// The same for work that gives a value.
template <class T>
Task<T> runOffLoop(std::function<T()> work) {
  // Written by the thread before it hands back to the loop, read after.
  std::optional<T> out;
  auto task = runOffLoop(std::function<void()>([&out, &work] { out.emplace(work()); }));
  // Awaited by name: see platform/task.h.
  co_await std::move(task);
  co_return std::move(*out);
}

// Results of several tasks of one type, in list order (see whenAll).
template <class T>
Task<std::vector<T>> gather(std::vector<Task<T>> tasks) {
  std::vector<std::optional<T>> slots(tasks.size());
  std::vector<Task<void>> wrapped;
  wrapped.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    wrapped.push_back(detail::storeInto(std::move(tasks[i]), slots[i]));
  }
  // Awaited by name: see platform/task.h.
  auto all = whenAll(std::move(wrapped));
  co_await std::move(all);
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  co_return out;
}

// Results of two tasks run at the same time (see whenAll).
template <class A, class B>
Task<std::tuple<A, B>> both(Task<A> a, Task<B> b) {
  std::optional<A> ra;
  std::optional<B> rb;
  std::vector<Task<void>> wrapped;
  wrapped.push_back(detail::storeInto(std::move(a), ra));
  wrapped.push_back(detail::storeInto(std::move(b), rb));
  // Awaited by name: see platform/task.h.
  auto all = whenAll(std::move(wrapped));
  co_await std::move(all);
  co_return std::tuple<A, B>(std::move(*ra), std::move(*rb));
}

// A one-shot signal without a value. wait() completes once complete() has
// been called (at once if it already was). complete() is idempotent.
class Signal {
 public:
  Signal();
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void complete();
  bool completed() const;
  Task<void> wait();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Calls a function every `period` until cancelled or destroyed.
class PeriodicTimer {
 public:
  PeriodicTimer(Duration period, std::function<void()> tick);
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  void cancel();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
