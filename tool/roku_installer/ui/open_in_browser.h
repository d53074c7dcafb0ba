// Opening the installer page in the user's desktop browser, and saying so
// where the user can see it when that fails.
#pragma once

#include <optional>
#include <string>

#include "platform/task.h"

namespace ui {

// Hands the page's address to the desktop (platform::openUrl: `xdg-open`, or
// on Windows the shell), which starts the default browser; completes once the
// desktop has taken it or refused. Gives whether it was taken: a missing
// opener, or one that ended with a status other than 0, was not. Never fails.
platform::Task<bool> openInBrowser(std::string pageUrl);

// What the user is told when the browser did not open: kBrowserNotOpened,
// then openThisAddressText: where to go instead (pageUrl on a line of its
// own, after `indent`), and, with a `limit`, that the installer stops by
// itself when the page is not opened within it. Lines joined by line feeds,
// no final one.
inline constexpr const char* kBrowserNotOpened = "Could not open your browser.";
std::string openThisAddressText(const std::string& pageUrl,
                                std::optional<platform::Duration> limit,
                                const std::string& indent);

// Says the same in a desktop notification (platform::showDesktopNotice), for
// a program started from the menu, whose terminal output nobody sees. Gives
// whether the desktop showed it; never fails, and never takes more than
// about 2 seconds. On Windows nothing is shown.
platform::Task<bool> noticeBrowserNotOpened(std::string pageUrl,
                                            std::optional<platform::Duration> limit);

}  // namespace ui
