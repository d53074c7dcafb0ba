// The install job: the install flow (roku/install_flow.h) run for the page,
// its events kept as the steps that the status shows.
#include <algorithm>

#include <boost/json/array.hpp>

#include "platform/event_loop.h"
#include "roku/install_flow.h"
#include "roku/roku_exception.h"
#include "roku/sentences/next_step.h"
#include "ui/client_closer.h"
#include "ui/describe_error.h"
#include "ui/format_failure.h"
#include "ui/installer_ui.h"
#include "ui/version_facts.h"

namespace ui {
namespace {

using internal::StepState;

// The step each of the flow's steps is shown as, in this order.
constexpr std::size_t kFetchStep = 0;
constexpr std::size_t kSendStep = 1;
constexpr std::size_t kLaunchStep = 2;

constexpr std::string_view kInstallingNote = "The Roku is installing the channel\u2026";

// The password the page gave, for the flow to take when it asks: handed
// over, not copied.
platform::Task<platform::Secret> given(std::shared_ptr<platform::Secret> password) {
  co_return std::move(*password);
}

// The answer to the verdict's question: the button the user pressed said.
platform::Task<bool> chosen(bool again) { co_return again; }

}  // namespace

std::string_view jobStateWord(JobState state) {
  switch (state) {
    case JobState::idle:
      return "idle";
    case JobState::running:
      return "running";
    case JobState::done:
      return "done";
    case JobState::failed:
      return "failed";
  }
  return "idle";
}

boost::json::object InstallerUi::startInstall(const std::string& playerHost,
                                              platform::Secret password, bool again,
                                              PasswordChoice choice) {
  boost::json::object reply;
  // Before the password test: a running job is never disturbed.
  if (state_ == JobState::running) {
    reply["started"] = false;
    reply["error"] = "Already installing.";
    return reply;
  }
  if (password.empty() && !choice.useRemembered) {
    throw internal::FormatFailure("Type the password you chose on the TV.");
  }

  std::vector<internal::Step> steps;
  steps.push_back(internal::Step::waiting(packageIsFile ? "Check the channel file"
                                                       : "Download the newest VelvetCast channel"));
  steps.push_back(internal::Step::waiting("Send it to the Roku"));
  if (launch) steps.push_back(internal::Step::waiting("Start VelvetCast"));
  steps_ = std::move(steps);
  state_ = JobState::running;
  message_.clear();
  details_.clear();
  heading_.clear();
  nextStep_.clear();
  launchFailed_ = false;
  versions_.reset();
  declined_ = false;
  passwordRefused_ = false;

  // The job runs at once up to its first wait, so step 1 already shows
  // "run" when this reply goes out.
  platform::spawn(run(playerHost, std::move(password), again, choice));
  reply["started"] = true;
  return reply;
}

internal::Step* InstallerUi::step(roku::InstallStep which) {
  const std::size_t index = which == roku::InstallStep::package ? kFetchStep
                            : which == roku::InstallStep::send  ? kSendStep
                                                                : kLaunchStep;
  return index < steps_.size() ? &steps_[index] : nullptr;
}

roku::InstallEvents InstallerUi::stepEvents() {
  // Only one job runs at a time and its steps stay in place until it ends,
  // so the step is still this job's whenever an event comes.
  roku::InstallEvents events;
  events.started = [this](roku::InstallStep which) {
    if (auto* s = step(which)) s->state = StepState::run;
  };
  events.moved = [this](roku::InstallStep which, std::uint64_t done,
                        std::optional<std::uint64_t> total) {
    auto* s = step(which);
    if (!s) return;
    // The last byte is out: what remains is the player's own work, which can
    // take seconds; a bar at 100 % would seem stuck.
    if (which == roku::InstallStep::send && total && done >= *total) {
      s->progress.reset();
      s->note = std::string(kInstallingNote);
      return;
    }
    s->note.reset();
    s->moved(done, total);
  };
  events.ended = [this](roku::InstallStep which, bool ok, const std::optional<std::string>& note) {
    if (auto* s = step(which)) s->end(ok ? StepState::done : StepState::fail, note);
    // The channel is installed all the same; the user starts it by hand.
    if (which == roku::InstallStep::launch && !ok) launchFailed_ = true;
  };
  events.versions = [this](const roku::VersionVerdict& verdict) { versions_ = verdict; };
  return events;
}

platform::Task<void> InstallerUi::run(std::string playerHost, platform::Secret password,
                                      bool again, PasswordChoice choice) {
  try {
    internal::ClientCloser client(newClient(playerHost));
    roku::InstallRequest request{fetchPackage,
                                 [held = std::make_shared<platform::Secret>(std::move(password))] {
                                   return given(held);
                                 },
                                 launch, /*passwordTries=*/1,
                                 [again](const roku::VersionVerdict&) { return chosen(again); }};
    // The page asked before the install began: the check's reply said
    // whether there is a keyring and a remembered password.
    request.useKeyring = true;
    request.tryRemembered = choice.useRemembered;
    request.offerToRemember = [remember = choice.remember](const std::string&) {
      return chosen(remember);
    };
    // Awaited by name: see platform/task.h.
    auto installing = roku::installChannel(*client, std::move(request), stepEvents());
    const roku::InstallReport report = co_await std::move(installing);
    if (report.declined) {
      // Nothing was sent: the status carries the verdict, and the page
      // names its button for installing all the same.
      state_ = JobState::done;
      declined_ = true;
      message_ = "Nothing to do.";
      co_return;
    }
    if (!report.result.succeeded()) {
      state_ = JobState::failed;
      message_ = report.result.message();
      details_ = report.result.details();
      heading_ = roku::refusalHeading(report.result).value_or("");
      nextStep_ = roku::nextStep(roku::failureKind(report.result), !details_.empty()).value_or("");
      co_return;
    }
    state_ = JobState::done;
    message_ = launchFailed_ ? "VelvetCast is on the Roku. Open it from the end of the home screen."
                             : "VelvetCast is on your Roku.";
  } catch (...) {
    // A refused password is shown under the password field.
    try {
      throw;
    } catch (const roku::RokuException& e) {
      passwordRefused_ = e.message() == roku::passwordRefused().message();
    } catch (...) {
    }
    // The job never fails outward: its outcome is what the status shows,
    // the failure standing at the step that was running.
    // (the first step when the job failed before any began).
    const std::string sentence = describeError(std::current_exception());
    // Between two steps (the password check comes after the download and
    // before the sending) it stands at the step that was to come.
    auto running = std::find_if(steps_.begin(), steps_.end(),
                                [](const internal::Step& s) { return s.state == StepState::run; });
    if (running == steps_.end()) {
      running = std::find_if(steps_.begin(), steps_.end(),
                             [](const internal::Step& s) { return s.state == StepState::wait; });
    }
    if (running == steps_.end()) running = steps_.begin();
    // A refused password is said once, under the field: the step only fails.
    running->end(StepState::fail,
                 passwordRefused_ ? std::nullopt : std::optional<std::string>(sentence));
    state_ = JobState::failed;
    message_ = sentence;
    nextStep_ = describeNextStep(std::current_exception()).value_or("");
  }
}

boost::json::object InstallerUi::status() const {
  boost::json::array steps;
  for (const auto& step : steps_) steps.emplace_back(step.toJson());
  boost::json::object out;
  out["state"] = jobStateWord(state_);
  out["message"] = message_;
  out["details"] = details_;
  out["steps"] = std::move(steps);
  out["declined"] = declined_;
  out["passwordRefused"] = passwordRefused_;
  // Only a failure has these, so that the other states read as before.
  if (!heading_.empty()) out["heading"] = heading_;
  if (!nextStep_.empty()) out["nextStep"] = nextStep_;
  putVersionFacts(out, versions_.value_or(roku::VersionVerdict{}));
  return out;
}

}  // namespace ui
