// Opening the installer page in the user's desktop browser.
#pragma once

#include <string>

#include "platform/task.h"

namespace ui {

// Runs the desktop URL opener `xdg-open` (through PATH, no shell) with the
// page address as its only argument, drops its output and ignores its exit
// status. Completes once the opener has exited; a browser that it left
// running and that keeps the opener's output streams open holds it for at
// most a second more. Never fails: a missing opener is not reported.
// On Windows the address goes to the shell (ShellExecuteExW), which starts
// the default browser; this completes once the shell has taken it.
platform::Task<void> openInBrowser(std::string pageUrl);

}  // namespace ui
