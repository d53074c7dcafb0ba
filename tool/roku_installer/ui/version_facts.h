// The page's words for a version verdict (roku/versions/channel_version.h):
// the JSON keys that the check and the status carry, and the install
// button's name. Pure.
//
//   "installed": {"name": NAME, "version": VERSION} or null
//                (the player's dev entry; VERSION as the player wrote it)
//   "package":   {"version": "MAJOR.MINOR.BUILD"} or null (not known)
//   "versions":  the verdict's sentence, or null when nothing is known
//   "button":    what the install button says (installButton)
//   "confirm":   whether that button installs over the same or a newer
//                version (the page then sends "again": true)
#pragma once

#include <string>

#include <boost/json/object.hpp>

#include "roku/versions/channel_version.h"

namespace ui {

// "Update to VERSION" for an older copy, "Install again" for the same
// version, "Install the older one" over a newer copy, else "Install".
std::string installButton(const roku::VersionVerdict& verdict);

// Puts the five keys above into `out`.
void putVersionFacts(boost::json::object& out, const roku::VersionVerdict& verdict);

}  // namespace ui
