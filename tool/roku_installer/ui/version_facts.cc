#include "ui/version_facts.h"

namespace ui {

std::string installButton(const roku::VersionVerdict& verdict) {
  switch (verdict.standing) {
    case roku::VersionStanding::older:
      return "Update to " + verdict.package->text();
    case roku::VersionStanding::same:
      return "Install again";
    case roku::VersionStanding::newer:
      return "Install the older one";
    default:
      return "Install";
  }
}

void putVersionFacts(boost::json::object& out, const roku::VersionVerdict& verdict) {
  if (verdict.installed) {
    out["installed"] = {{"name", verdict.installed->name},
                        {"version", verdict.installed->versionText}};
  } else {
    out["installed"] = nullptr;
  }
  if (verdict.package) {
    out["package"] = {{"version", verdict.package->text()}};
  } else {
    out["package"] = nullptr;
  }
  if (verdict.sentence) {
    out["versions"] = *verdict.sentence;
  } else {
    out["versions"] = nullptr;
  }
  out["button"] = installButton(verdict);
  out["confirm"] = verdict.question.has_value();
}

}  // namespace ui
