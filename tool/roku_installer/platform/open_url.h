// Opening an address with the desktop's own program for it: the default
// browser, for an http address.
#pragma once

#include <string>

#include "platform/task.h"

namespace platform {

// Hands `url` to the desktop and completes once the desktop has taken it (not
// when a browser has loaded it). Gives whether it was taken; never fails.
//
// POSIX (open_url_posix.cc): runs the URL opener `xdg-open` (through PATH,
// no shell) with the address as its only argument and drops its output. It
// was taken when the opener started and ended with status 0. A browser that
// the opener left running and that keeps the opener's output streams open
// holds this for at most a second after the opener has ended.
//
// Windows (open_url_windows.cc): ShellExecuteExW ("open"), on the loop's
// thread (it takes a moment); taken when the shell says so.
Task<bool> openUrl(std::string url);

}  // namespace platform
