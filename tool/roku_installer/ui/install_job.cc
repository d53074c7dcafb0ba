// The install job: fetch the package, send it to the player with the
// console read meanwhile, optionally start the channel. The page follows it
// through the status.
#include <boost/json/array.hpp>

#include "platform/event_loop.h"
#include "roku/remembered_players.h"
#include "ui/client_closer.h"
#include "ui/describe_error.h"
#include "ui/format_failure.h"
#include "ui/installer_ui.h"

namespace ui {
namespace {

using internal::StepState;

constexpr std::size_t kFetchStep = 0;
constexpr std::size_t kSendStep = 1;
constexpr std::size_t kLaunchStep = 2;

}  // namespace

boost::json::object InstallerUi::startInstall(const std::string& playerHost,
                                              const std::string& password) {
  boost::json::object reply;
  // Before the password test: a running job is never disturbed.
  if (state_ == "running") {
    reply["started"] = false;
    reply["error"] = "Already installing.";
    return reply;
  }
  if (password.empty()) throw internal::FormatFailure("Type the password you chose on the TV.");

  std::vector<internal::Step> steps;
  steps.push_back(internal::Step::waiting("Download the newest VelvetCast channel"));
  steps.push_back(internal::Step::waiting("Send it to the Roku"));
  if (launch) steps.push_back(internal::Step::waiting("Start VelvetCast"));
  steps_ = std::move(steps);
  state_ = "running";
  message_.clear();
  details_.clear();
  launchFailed_ = false;

  // The job runs at once up to its first wait, so step 1 already shows
  // "run" when this reply goes out.
  platform::spawn(run(playerHost, password));
  reply["started"] = true;
  return reply;
}

platform::Task<void> InstallerUi::run(std::string playerHost, std::string password) {
  std::size_t current = kFetchStep;
  try {
    internal::ClientCloser client(newClient(playerHost));

    steps_[kFetchStep].state = StepState::run;
    // Awaited by name: see platform/task.h.
    auto fetching = fetchPackage(movedBy(kFetchStep));
    const roku::ChannelPackage package = co_await std::move(fetching);
    steps_[kFetchStep].end(StepState::done, package.name + " (" + package.tag + ")");

    current = kSendStep;
    steps_[kSendStep].state = StepState::run;
    // Awaited by name: see platform/task.h.
    auto installing = client->installWithLog(package.bytes, password, movedBy(kSendStep));
    const roku::InstallResult result = co_await std::move(installing);
    if (!result.succeeded()) {
      steps_[kSendStep].end(StepState::fail, result.message());
      state_ = "failed";
      message_ = result.message();
      details_ = result.details();
      co_return;
    }
    steps_[kSendStep].end(StepState::done, result.message());

    if (launch) {
      steps_[kLaunchStep].state = StepState::run;
      bool launched = true;
      try {
        co_await client->launchDev();
      } catch (...) {
        launched = false;
      }
      if (launched) {
        steps_[kLaunchStep].end(StepState::done, std::nullopt);
      } else {
        // The channel is installed all the same; the user starts it by hand.
        launchFailed_ = true;
        steps_[kLaunchStep].end(StepState::fail,
                                "Open VelvetCast from the end of the Roku's home screen.");
      }
    }
    co_await roku::rememberPlayer(*client);
    state_ = "done";
    message_ = launchFailed_ ? "VelvetCast is on the Roku. Open it from the end of the home screen."
                             : "VelvetCast is on your Roku.";
  } catch (...) {
    // The job never fails outward: its outcome is what the status shows.
    const std::string sentence = describeError(std::current_exception());
    steps_[current].end(StepState::fail, sentence);
    state_ = "failed";
    message_ = sentence;
  }
}

roku::TransferProgress InstallerUi::movedBy(std::size_t step) {
  // Only one job runs at a time and its steps stay in place until it ends,
  // so the step is still this job's whenever the callback runs.
  return [this, step](std::uint64_t done, std::optional<std::uint64_t> total) {
    if (step < steps_.size()) steps_[step].moved(done, total);
  };
}

boost::json::object InstallerUi::status() const {
  boost::json::array steps;
  for (const auto& step : steps_) steps.emplace_back(step.toJson());
  boost::json::object out;
  out["state"] = state_;
  out["message"] = message_;
  out["details"] = details_;
  out["steps"] = std::move(steps);
  return out;
}

}  // namespace ui
