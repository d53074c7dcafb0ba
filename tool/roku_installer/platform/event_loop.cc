#include "platform/event_loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace platform {

asio::io_context& loop() {
  static asio::io_context context(1);
  return context;
}

void runUntilDone(Task<void> task) {
  auto& ctx = loop();
  bool done = false;
  std::exception_ptr failure;
  asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  ctx.restart();
  while (!done) {
    if (ctx.run_one() == 0) break;
  }
  if (!done) throw std::logic_error("the event loop ran out of work before the task completed");
  if (failure) std::rethrow_exception(failure);
}

void spawn(Task<void> task) {
  asio::co_spawn(loop(), std::move(task), [](std::exception_ptr) {});
}

Task<void> sleep(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

std::int64_t wallClockMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// The one thread that runs blocking calls, one at a time in the order they
// came. Made at the first call and never ended or destroyed: it may still
// be in a call when the program ends, and the system ends it then. One
// thread for the program's life, not one per call: threads that start and
// end while others start were seen to hang the program under wine.
class Worker {
 public:
  static Worker& instance() {
    static Worker* worker = new Worker;
    return *worker;
  }

  void submit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  Worker() { std::thread([this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace

Task<void> runOffLoop(std::function<void()> work) {
  auto ex = co_await asio::this_coro::executor;
  // The awaiting task keeps the loop from counting as out of work meanwhile
  // (a spawned coroutine holds on to its executor's work until it ends).
  auto start = [ex](auto handler, std::function<void()> job) {
    // The handler is move-only and std::function copies: it goes in a
    // shared holder, used once.
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    Worker::instance().submit([ex, held, job = std::move(job)] {
      std::exception_ptr failure;
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      // Resumed on the loop's thread, never this one.
      asio::post(ex, [held, failure] { std::move(*held)(failure); });
    });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
      start, asio::use_awaitable, std::move(work));
}

namespace {

struct Gate {
  explicit Gate(asio::any_io_executor ex, std::size_t n) : timer(ex), left(n) {
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  asio::steady_timer timer;
  std::size_t left;
  std::vector<std::exception_ptr> failures;
};

}  // namespace

Task<void> whenAll(std::vector<Task<void>> tasks) {
  if (tasks.empty()) co_return;
  auto ex = co_await asio::this_coro::executor;
  auto gate = std::make_shared<Gate>(ex, tasks.size());
  gate->failures.resize(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    asio::co_spawn(ex, std::move(tasks[i]), [gate, i](std::exception_ptr e) {
      gate->failures[i] = e;
      if (--gate->left == 0) gate->timer.cancel();
    });
  }
  while (gate->left > 0) {
    boost::system::error_code ec;
    co_await gate->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  for (auto& e : gate->failures) {
    if (e) std::rethrow_exception(e);
  }
}

struct Signal::Impl {
  explicit Impl(asio::any_io_executor ex) : timer(ex) {
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  asio::steady_timer timer;
  bool done = false;
};

Signal::Signal() : impl_(std::make_shared<Impl>(loop().get_executor())) {}
Signal::~Signal() = default;

void Signal::complete() {
  if (impl_->done) return;
  impl_->done = true;
  impl_->timer.cancel();
}

bool Signal::completed() const { return impl_->done; }

Task<void> Signal::wait() {
  auto impl = impl_;
  while (!impl->done) {
    boost::system::error_code ec;
    co_await impl->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

struct PeriodicTimer::Impl {
  Impl(asio::any_io_executor ex, Duration p, std::function<void()> t)
      : timer(ex), period(p), tick(std::move(t)) {}
  asio::steady_timer timer;
  Duration period;
  std::function<void()> tick;
  bool cancelled = false;

  static void arm(const std::shared_ptr<Impl>& self) {
    self->timer.expires_after(self->period);
    self->timer.async_wait([self](boost::system::error_code ec) {
      if (ec || self->cancelled) return;
      arm(self);
      self->tick();
    });
  }
};

PeriodicTimer::PeriodicTimer(Duration period, std::function<void()> tick)
    : impl_(std::make_shared<Impl>(loop().get_executor(), period, std::move(tick))) {
  Impl::arm(impl_);
}

PeriodicTimer::~PeriodicTimer() { cancel(); }

void PeriodicTimer::cancel() {
  impl_->cancelled = true;
  impl_->timer.cancel();
}

}  // namespace platform
