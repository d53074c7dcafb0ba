#include "ui/install_step.h"

namespace ui::internal {

boost::json::object Step::toJson() const {
  boost::json::object out;
  out["label"] = label;
  out["state"] = state;
  if (note) out["note"] = *note;
  return out;
}

}  // namespace ui::internal
