// One line of the install job's progress, as the page shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace ui::internal {

// Where a step is: not begun, running, or ended one way or the other.
enum class StepState { wait, run, done, fail };

// The state's word in the status the page reads: "wait", "run", "done" or
// "fail".
std::string_view stateWord(StepState state);

struct Step {
  std::string label;                  // what the step does; fixed
  StepState state = StepState::wait;
  std::optional<std::string> note;  // a short result line, once there is one
  // How far the bytes the running step moves have come, 0 to 100; only
  // while it runs and the total is known.
  std::optional<int> progress;

  // A step not begun, without a note.
  static Step waiting(std::string label) {
    return Step{std::move(label), StepState::wait, std::nullopt, std::nullopt};
  }

  // Records `done` of `total` bytes while the step runs; nothing without a
  // total or once the step has ended.
  void moved(std::uint64_t done, std::optional<std::uint64_t> total);

  // Ends the step as done or fail, with its progress gone.
  void end(StepState endState, std::optional<std::string> endNote);

  // {"label", "state"} (the state's word), then "note" and "progress" only when there are.
  boost::json::object toJson() const;
};

}  // namespace ui::internal
