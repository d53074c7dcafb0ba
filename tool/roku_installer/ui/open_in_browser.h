// Opening the installer page in the user's desktop browser.
#pragma once

#include <string>

#include "platform/task.h"

namespace ui {

// Hands the page's address to the desktop (platform::openUrl: `xdg-open`, or
// on Windows the shell), which starts the default browser; completes once the
// desktop has taken it. Never fails: whether it was taken is not reported
// (a missing opener included), since the printed address is the user's way in.
platform::Task<void> openInBrowser(std::string pageUrl);

}  // namespace ui
