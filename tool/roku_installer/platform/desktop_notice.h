// A desktop notification: a few words the desktop shows beside the user's
// windows, for a program that has no window of its own to say them in (one
// started from the menu, whose output nobody reads).
#pragma once

#include <optional>
#include <string>

#include "platform/task.h"

namespace platform {

struct DesktopNotice {
  std::string appName;       // who says it
  std::string desktopEntry;  // the program's desktop entry, without ".desktop"
  std::string icon;          // an icon name of the theme, or empty
  std::string summary;       // one line
  std::string body;          // plain text; characters of markup are escaped
  // How long the desktop keeps it, when it honours that; none: its default.
  std::optional<Duration> shownFor;
};

// Shows `notice` and gives whether the desktop took it. Never fails: every
// way it can go wrong gives false, quietly.
//
// POSIX (desktop_notice_posix.cc): the freedesktop notification service,
// method Notify of org.freedesktop.Notifications on the session bus (sd-bus).
// No session bus, no service on it, a refusal or no answer within 2 seconds
// give false. The call blocks, so it runs off the loop (runOffLoop); the loop
// serves the others meanwhile.
//
// Windows (desktop_notice_windows.cc): nothing is shown (false). The program
// there is started by double-click with its console window, where the same
// words are printed.
Task<bool> showDesktopNotice(DesktopNotice notice);

}  // namespace platform
