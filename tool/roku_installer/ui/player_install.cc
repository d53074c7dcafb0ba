#include "ui/player_install.h"

#include <algorithm>

#include <boost/json/array.hpp>

#include "roku/roku_exception.h"
#include "roku/sentences/next_step.h"
#include "ui/client_closer.h"
#include "ui/describe_error.h"
#include "ui/version_facts.h"

namespace ui {

std::string_view jobStateWord(JobState state) {
  switch (state) {
    case JobState::idle:
      return "idle";
    case JobState::waiting:
      return "waiting";
    case JobState::running:
      return "running";
    case JobState::done:
      return "done";
    case JobState::failed:
      return "failed";
  }
  return "idle";
}

namespace internal {
namespace {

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

PlayerInstall::PlayerInstall(std::string host, platform::Secret password, bool again,
                             bool packageIsFile, bool launch, PasswordChoice choice)
    : host_(std::move(host)),
      password_(std::move(password)),
      choice_(choice),
      again_(again),
      launch_(launch) {
  steps_.push_back(Step::waiting(packageIsFile ? "Check the channel file"
                                               : "Download the newest VelvetCast channel"));
  steps_.push_back(Step::waiting("Send it to the Roku"));
  if (launch_) steps_.push_back(Step::waiting("Start VelvetCast"));
}

Step* PlayerInstall::step(roku::InstallStep which) {
  const std::size_t index = which == roku::InstallStep::package ? kFetchStep
                            : which == roku::InstallStep::send  ? kSendStep
                                                                : kLaunchStep;
  return index < steps_.size() ? &steps_[index] : nullptr;
}

roku::InstallEvents PlayerInstall::stepEvents() {
  // The part outlives its run, so the steps are still there whenever an
  // event comes.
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

platform::Task<void> PlayerInstall::run(std::shared_ptr<roku::RokuClient> playerClient,
                                        roku::PackageSource package) {
  state_ = JobState::running;
  try {
    ClientCloser client(std::move(playerClient));
    roku::InstallRequest request{std::move(package),
                                 [held = std::make_shared<platform::Secret>(std::move(password_))] {
                                   return given(held);
                                 },
                                 launch_, /*passwordTries=*/1,
                                 [again = again_](const roku::VersionVerdict&) {
                                   return chosen(again);
                                 }};
    // The page asked before the install began: the check's reply said
    // whether there is a keyring and a remembered password.
    request.useKeyring = true;
    request.tryRemembered = choice_.useRemembered;
    request.offerToRemember = [remember = choice_.remember](const std::string&) {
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
    failWith(std::current_exception());
  }
}

void PlayerInstall::failWith(std::exception_ptr failure) {
  // A refused password is shown under the password field.
  try {
    std::rethrow_exception(failure);
  } catch (const roku::RokuException& e) {
    passwordRefused_ = e.message() == roku::passwordRefused().message();
  } catch (...) {
  }
  // The failure stands at the step that was running; between two steps (the
  // password check comes after the download and before the sending) at the
  // step that was to come; the first step when none began.
  const std::string sentence = describeError(failure);
  auto running = std::find_if(steps_.begin(), steps_.end(),
                              [](const Step& s) { return s.state == StepState::run; });
  if (running == steps_.end()) {
    running = std::find_if(steps_.begin(), steps_.end(),
                           [](const Step& s) { return s.state == StepState::wait; });
  }
  if (running == steps_.end()) running = steps_.begin();
  // A refused password is said once, under the field: the step only fails.
  running->end(StepState::fail,
               passwordRefused_ ? std::nullopt : std::optional<std::string>(sentence));
  state_ = JobState::failed;
  message_ = sentence;
  nextStep_ = describeNextStep(failure).value_or("");
}

void PlayerInstall::putStatus(boost::json::object& out) const {
  boost::json::array steps;
  for (const auto& s : steps_) steps.emplace_back(s.toJson());
  out["message"] = message_;
  out["details"] = details_;
  out["steps"] = std::move(steps);
  out["declined"] = declined_;
  out["passwordRefused"] = passwordRefused_;
  // Only a failure has these, so that the other states read as before.
  if (!heading_.empty()) out["heading"] = heading_;
  if (!nextStep_.empty()) out["nextStep"] = nextStep_;
  putVersionFacts(out, versions_.value_or(roku::VersionVerdict{}));
}

}  // namespace internal
}  // namespace ui
