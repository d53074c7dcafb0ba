// The install job: one player's part (ui/player_install.h) for each player
// the page named, at most kConcurrentInstalls of them running at a time, all
// fed by the one shared package.
#include <algorithm>
#include <set>

#include <boost/json/array.hpp>

#include "platform/event_loop.h"
#include "roku/package/shared_package.h"
#include "ui/format_failure.h"
#include "ui/installer_ui.h"
#include "ui/version_facts.h"

namespace ui {

boost::json::object InstallerUi::startInstall(std::vector<PlayerRequest> players) {
  boost::json::object reply;
  // Before any other test: a running job is never disturbed.
  if (state_ == JobState::running) {
    reply["started"] = false;
    reply["error"] = "Already installing.";
    return reply;
  }
  if (players.empty()) throw internal::FormatFailure("Pick at least one Roku.");
  if (players.size() > kPlayersLimit) {
    throw internal::FormatFailure("At most " + std::to_string(kPlayersLimit) +
                                  " Rokus in one go.");
  }
  std::set<std::string> hosts;
  for (const auto& p : players) {
    if (p.password.empty() && !p.choice.useRemembered) {
      throw internal::FormatFailure("Type the password you chose on the TV.");
    }
    // Two installs on one player at once would fight over it.
    if (!hosts.insert(p.host).second) {
      throw internal::FormatFailure("The same Roku is named twice: " + p.host + ".");
    }
  }

  std::vector<std::unique_ptr<internal::PlayerInstall>> parts;
  for (auto& p : players) {
    parts.push_back(std::make_unique<internal::PlayerInstall>(
        std::move(p.host), std::move(p.password), p.again, packageIsFile, launch, p.choice));
  }
  players_ = std::move(parts);
  nextPlayer_ = 0;
  state_ = JobState::running;

  // Each runner takes the next player waiting until none is left. They run
  // at once up to their first wait, so the first players' step 1 already
  // shows "run" when this reply goes out.
  const std::size_t runners = std::min(players_.size(), kConcurrentInstalls);
  runnersLeft_ = runners;
  for (std::size_t i = 0; i < runners; ++i) platform::spawn(installNext());
  reply["started"] = true;
  return reply;
}

roku::PackageSource InstallerUi::jobPackage() {
  // Made on first use, so that a source the tests set after construction
  // counts; dropped when the package changes (receive_package.cc).
  if (!sharedPackage_) sharedPackage_ = std::make_shared<roku::SharedPackage>(fetchPackage);
  return sharedPackage_->source();
}

platform::Task<void> InstallerUi::installNext() {
  // The parts stay in place until the job has ended: a new job is refused
  // while this one runs.
  while (nextPlayer_ < players_.size()) {
    internal::PlayerInstall& part = *players_[nextPlayer_++];
    // Awaited by name: see platform/task.h.
    auto running = part.run(newClient(part.host()), jobPackage());
    co_await std::move(running);
  }
  if (--runnersLeft_ > 0) co_return;
  const bool allDone = std::all_of(players_.begin(), players_.end(), [](const auto& part) {
    return part->state() == JobState::done;
  });
  state_ = allDone ? JobState::done : JobState::failed;
}

boost::json::object InstallerUi::status() const {
  boost::json::object out;
  out["state"] = jobStateWord(state_);
  if (players_.size() == 1) {
    players_.front()->putStatus(out);
    return out;
  }
  if (players_.empty()) {
    // Before the first install: the form of a lone player's status, empty.
    out["message"] = "";
    out["details"] = "";
    out["steps"] = boost::json::array();
    out["declined"] = false;
    out["passwordRefused"] = false;
    putVersionFacts(out, roku::VersionVerdict{});
    return out;
  }
  // One entry per player, in the order the page named them, and nothing
  // else: the page polls this twice a second.
  boost::json::array entries;
  for (const auto& part : players_) {
    boost::json::object entry;
    entry["host"] = part->host();
    entry["state"] = jobStateWord(part->state());
    part->putStatus(entry);
    entries.emplace_back(std::move(entry));
  }
  out["players"] = std::move(entries);
  return out;
}

}  // namespace ui
