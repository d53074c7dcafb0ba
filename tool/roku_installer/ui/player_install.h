// One player's part of an install job: the install flow (roku/install_flow.h)
// run on that player, its events kept as the steps the status shows, and
// its outcome. An install job holds one of these for each player it was
// asked to install on.
//
// A player's part waits until the job gives it its turn (run), then runs to
// its end and never fails outward: whatever goes wrong is its outcome, the
// failure standing at the step that was running. Its ends:
//   done    installed, the same version again, or nothing to do (the user
//           had not chosen to install over the same or a newer version:
//           `declined`);
//   failed  refused by the player (with "heading" over the player's own
//           line and its console lines in "details"), a refused password
//           (`passwordRefused`, said under the password field alone), or
//           any failure of the package, the network or the player (its
//           sentence, and "nextStep" when the user can do something).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/secret.h"
#include "platform/task.h"
#include "roku/install_flow.h"
#include "roku/player/roku_client.h"
#include "ui/install_step.h"

namespace ui {

// Where an install job, or one player's part of it, is as the status tells
// it: "idle" before the first install, "waiting" for its turn (one player
// of several), "running", then "done" or "failed" until the next one starts.
enum class JobState { idle, waiting, running, done, failed };
std::string_view jobStateWord(JobState state);

// The page's keyring choices for one player's install (roku::InstallRequest):
// `useRemembered`, the password remembered for the player is used (the
// password sent may then be empty); `remember`, a typed one is kept after a
// successful install.
struct PasswordChoice {
  bool useRemembered = false;
  bool remember = false;
};

namespace internal {

class PlayerInstall {
 public:
  // `packageIsFile`: the package is a file the user gave, checked rather
  // than downloaded (the first step says which). `again`: the user chose to
  // install over the same or a newer version. The password is held until
  // run() hands it to the flow.
  PlayerInstall(std::string host, platform::Secret password, bool again, bool packageIsFile,
                bool launch, PasswordChoice choice = {});
  PlayerInstall(const PlayerInstall&) = delete;
  PlayerInstall& operator=(const PlayerInstall&) = delete;

  const std::string& host() const { return host_; }
  JobState state() const { return state_; }

  // Runs the install on `client`'s player with the package from `package`.
  // Call once. The part must outlive it.
  platform::Task<void> run(std::shared_ptr<roku::RokuClient> client, roku::PackageSource package);

  // This part as the status gives it, after "state" (which the caller puts,
  // since a lone player's state is the job's): "message", "details",
  // "steps", "declined", "passwordRefused", "heading" and "nextStep" (only
  // on a failure that has them) and the version facts (ui/version_facts.h).
  void putStatus(boost::json::object& out) const;

 private:
  roku::InstallEvents stepEvents();
  Step* step(roku::InstallStep which);
  void failWith(std::exception_ptr failure);

  std::string host_;
  platform::Secret password_;
  PasswordChoice choice_;
  bool again_;
  bool launch_;
  std::vector<Step> steps_;
  JobState state_ = JobState::waiting;
  std::string message_;
  std::string details_;
  // A failed install's heading over the player's refusal line, and what the
  // user can do (roku/sentences/next_step.h); empty when there is none.
  std::string heading_;
  std::string nextStep_;
  bool launchFailed_ = false;
  // The player's copy against the package, once the flow has compared them.
  std::optional<roku::VersionVerdict> versions_;
  bool declined_ = false;
  bool passwordRefused_ = false;
};

}  // namespace internal
}  // namespace ui
