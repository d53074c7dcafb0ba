#include "ui/open_in_browser.h"

#include <utility>

#include "platform/open_url.h"

namespace ui {

platform::Task<void> openInBrowser(std::string pageUrl) {
  // Whether the desktop took it is not reported: the printed address is the
  // user's way in either way.
  // Awaited by name: see platform/task.h.
  auto opening = platform::openUrl(std::move(pageUrl));
  co_await std::move(opening);
}

}  // namespace ui
