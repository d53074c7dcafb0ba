// One line of the install job's progress, as the page shows it.
#pragma once

#include <optional>
#include <string>

#include <boost/json/object.hpp>

namespace ui::internal {

struct Step {
  std::string label;               // what the step does; fixed
  std::string state = "wait";      // "wait", "run", "done" or "fail"
  std::optional<std::string> note;  // a short result line, once there is one

  // A step not begun, without a note.
  static Step waiting(std::string label) { return Step{std::move(label), "wait", std::nullopt}; }

  // {"label", "state"} and "note" only when there is one.
  boost::json::object toJson() const;
};

}  // namespace ui::internal
