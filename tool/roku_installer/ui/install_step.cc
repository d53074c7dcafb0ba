/*
 * Keeps a running step's byte counts as a whole percentage, clears it at the end, and writes the
 * step as JSON.
 */
#include "ui/install_step.h"

#include <algorithm>

namespace ui::internal {

std::string_view stateWord(StepState state) {
  switch (state) {
    case StepState::wait:
      return "wait";
    case StepState::run:
      return "run";
    case StepState::done:
      return "done";
    case StepState::fail:
      return "fail";
  }
  // Reached only by a value outside the enum.
  return "wait";
}

void Step::moved(std::uint64_t done, std::optional<std::uint64_t> total) {
  if (state != StepState::run || !total) return;
  // A zero total counts as complete, avoiding division by zero; 1 of 3 gives 33, 5 of 3 gives 100.
  const std::uint64_t percent = *total == 0 ? 100 : std::min(done, *total) * 100 / *total;
  progress = static_cast<int>(percent);
}

void Step::end(StepState endState, std::optional<std::string> endNote) {
  state = endState;
  // Passing no note clears an earlier one.
  note = std::move(endNote);
  progress.reset();
}

boost::json::object Step::toJson() const {
  boost::json::object out;
  out["label"] = label;
  out["state"] = stateWord(state);
  if (note) out["note"] = *note;
  if (progress) out["progress"] = *progress;
  return out;
}

}  // namespace ui::internal
