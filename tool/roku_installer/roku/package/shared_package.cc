#include "roku/package/shared_package.h"

#include <cstdint>
#include <exception>
#include <list>
#include <optional>
#include <utility>

#include "platform/event_loop.h"

namespace roku {

namespace {

// One run of the underlying source, and who is under way with it.
struct Fetch {
  platform::Signal done;
  // Set when the run failed; empty when it succeeded or was given up.
  std::exception_ptr failure;
  std::list<TransferProgress> listeners;
  // The bytes last told, for a caller that comes while the fetch runs.
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> last;

  void moved(std::uint64_t bytes, std::optional<std::uint64_t> total) {
    last.emplace(bytes, total);
    for (const auto& progress : listeners) progress(bytes, total);
  }
};

// A caller's progress among a fetch's listeners for as long as the caller
// is under way, so that a caller that gave up is not called back.
class Listening {
 public:
  Listening(std::shared_ptr<Fetch> fetch, TransferProgress progress) : fetch_(std::move(fetch)) {
    if (!progress) return;
    if (fetch_->last) progress(fetch_->last->first, fetch_->last->second);
    at_ = fetch_->listeners.insert(fetch_->listeners.end(), std::move(progress));
  }
  ~Listening() {
    if (at_) fetch_->listeners.erase(*at_);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

 private:
  std::shared_ptr<Fetch> fetch_;
  std::optional<std::list<TransferProgress>::iterator> at_;
};

}  // namespace

struct SharedPackage::State {
  PackageSource source;
  // The package, once a fetch has brought it.
  std::optional<ChannelPackage> package;
  // The fetch under way, if any.
  std::shared_ptr<Fetch> fetch;
};

namespace {

using State = SharedPackage::State;

// Ends the fetch under way however its caller leaves it (done, failed, or
// its task destroyed), so that those waiting for it always wake up.
class Settling {
 public:
  Settling(State& state, std::shared_ptr<Fetch> fetch) : state_(state), fetch_(std::move(fetch)) {}
  ~Settling() {
    if (state_.fetch == fetch_) state_.fetch.reset();
    fetch_->done.complete();
  }
  Settling(const Settling&) = delete;
  Settling& operator=(const Settling&) = delete;

 private:
  State& state_;
  std::shared_ptr<Fetch> fetch_;
};

// Runs the underlying source, this caller being the one that started it.
platform::Task<ChannelPackage> fetchFirst(std::shared_ptr<State> state,
                                          TransferProgress progress) {
  auto fetch = std::make_shared<Fetch>();
  state->fetch = fetch;
  const Settling settling(*state, fetch);
  const Listening listening(fetch, std::move(progress));
  try {
    // Awaited by name: see platform/task.h.
    auto fetching = state->source([fetch](std::uint64_t bytes, std::optional<std::uint64_t> total) {
      fetch->moved(bytes, total);
    });
    state->package = co_await std::move(fetching);
  } catch (...) {
    fetch->failure = std::current_exception();
    throw;
  }
  co_return *state->package;
}

platform::Task<ChannelPackage> obtain(std::shared_ptr<State> state, TransferProgress progress) {
  for (;;) {
    if (state->package) co_return *state->package;
    if (!state->fetch) {
      // Awaited by name: see platform/task.h.
      auto first = fetchFirst(state, std::move(progress));
      co_return co_await std::move(first);
    }
    const auto fetch = state->fetch;
    {
      const Listening listening(fetch, progress);
      // Awaited by name: see platform/task.h.
      auto waiting = fetch->done.wait();
      co_await std::move(waiting);
    }
    if (fetch->failure) std::rethrow_exception(fetch->failure);
    // Brought, or given up by its caller: the loop tells which.
  }
}

}  // namespace

SharedPackage::SharedPackage(PackageSource source)
    : state_(std::make_shared<State>(State{std::move(source), std::nullopt, nullptr})) {}

PackageSource SharedPackage::source() {
  return [state = state_](TransferProgress progress) { return obtain(state, std::move(progress)); };
}

}  // namespace roku
