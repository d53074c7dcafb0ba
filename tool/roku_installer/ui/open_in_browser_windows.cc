#include "ui/open_in_browser.h"

#include "platform/shell_open_windows.h"

namespace ui {

platform::Task<void> openInBrowser(std::string pageUrl) {
  // Failure is not reported: the printed address is the user's way in.
  co_await platform::shellOpen(std::move(pageUrl));
}

}  // namespace ui
