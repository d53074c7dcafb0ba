// Several installs on one package: who runs the underlying source, what
// each caller gets (the package, the failure, the progress) when calls
// overlap on the loop and when they come later.
#include "roku/package/shared_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "roku/package/testing_package.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

// An underlying source that counts its runs, tells 3 of 10 bytes, waits for
// `release`, and then fails when told so or gives a package tagged with its
// run's number.
struct Feed {
  int runs = 0;
  bool failNext = false;
  platform::Signal* release = nullptr;

  PackageSource source() {
    return [this](TransferProgress progress) { return run(std::move(progress)); };
  }

  platform::Task<ChannelPackage> run(TransferProgress progress) {
    const int number = ++runs;
    if (progress) progress(3, 10);
    if (release) {
      // Awaited by name: see platform/task.h.
      auto waiting = release->wait();
      co_await std::move(waiting);
    }
    if (failNext) {
      failNext = false;
      throw RokuException("No release has a Roku channel file yet.");
    }
    co_return testPackage("PK-bytes", "velvetcast-roku.zip", "v" + std::to_string(number));
  }
};

// What one caller saw: the package's tag or the failure, and the bytes it
// was told of.
struct Seen {
  std::string outcome;
  std::vector<std::string> progress;
};

platform::Task<Seen> call(PackageSource source) {
  Seen seen;
  try {
    // Awaited by name: see platform/task.h.
    auto getting = source([&seen](std::uint64_t done, std::optional<std::uint64_t> total) {
      seen.progress.push_back(std::to_string(done) + "/" + std::to_string(total.value_or(0)));
    });
    const ChannelPackage package = co_await std::move(getting);
    seen.outcome = package.tag;
  } catch (const RokuException& e) {
    seen.outcome = "failed: " + e.message();
  }
  co_return seen;
}

// Ends the wait of the fetch under way; started after the callers, it runs
// once each of them is waiting.
platform::Task<Seen> releasing(platform::Signal& release) {
  release.complete();
  co_return Seen{};
}

// `callers` calls of sources of `shared` at the same time, then the release.
std::vector<Seen> overlapping(SharedPackage& shared, int callers, platform::Signal& release) {
  std::vector<platform::Task<Seen>> tasks;
  for (int i = 0; i < callers; ++i) tasks.push_back(call(shared.source()));
  tasks.push_back(releasing(release));
  auto seen = platform::run(platform::gather(std::move(tasks)));
  seen.pop_back();
  return seen;
}

const std::vector<std::string> kToldBytes = {"3/10"};

TEST(SharedPackage, OverlappingCallsShareOneFetchAndLaterCallsGetItAtOnce) {
  platform::Signal release;
  Feed feed{.release = &release};
  SharedPackage shared(feed.source());

  const auto seen = overlapping(shared, 3, release);
  EXPECT_EQ(feed.runs, 1);
  for (const auto& s : seen) {
    EXPECT_EQ(s.outcome, "v1");
    // The one that started the fetch and those waiting for it.
    EXPECT_EQ(s.progress, kToldBytes);
  }

  const Seen later = platform::run(call(shared.source()));
  EXPECT_EQ(feed.runs, 1);
  EXPECT_EQ(later.outcome, "v1");
  EXPECT_TRUE(later.progress.empty());
}

TEST(SharedPackage, FailureGoesToEveryWaitingCallerAndTheNextCallTriesAgain) {
  platform::Signal release;
  Feed feed{.failNext = true, .release = &release};
  SharedPackage shared(feed.source());
  const PackageSource kept = shared.source();

  const auto seen = overlapping(shared, 2, release);
  EXPECT_EQ(feed.runs, 1);
  for (const auto& s : seen) {
    EXPECT_EQ(s.outcome, "failed: No release has a Roku channel file yet.");
  }

  // A source taken before the failure shares the state of those after it.
  const Seen again = platform::run(call(kept));
  EXPECT_EQ(feed.runs, 2);
  EXPECT_EQ(again.outcome, "v2");
  EXPECT_EQ(again.progress, kToldBytes);
  EXPECT_EQ(platform::run(call(shared.source())).outcome, "v2");
  EXPECT_EQ(feed.runs, 2);
}

TEST(SharedPackage, CallsOneAfterAnotherFetchOnce) {
  Feed feed;
  SharedPackage shared(feed.source());
  std::vector<std::string> tags;
  for (int i = 0; i < 3; ++i) tags.push_back(platform::run(call(shared.source())).outcome);
  EXPECT_EQ(tags, (std::vector<std::string>{"v1", "v1", "v1"}));
  EXPECT_EQ(feed.runs, 1);
}

}  // namespace
}  // namespace roku
