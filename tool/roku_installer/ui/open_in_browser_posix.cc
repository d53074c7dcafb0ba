#include "ui/open_in_browser.h"

#include <chrono>
#include <vector>

#include "platform/process.h"

namespace ui {

platform::Task<void> openInBrowser(std::string pageUrl) {
  using namespace std::chrono_literals;
  const std::vector<std::string> args{pageUrl};
  try {
    // Awaited by name: see platform/task.h.
    auto opening = platform::runProcess("xdg-open", args, 1s);
    co_await std::move(opening);
  } catch (...) {
    // The printed address is the user's way in.
  }
}

}  // namespace ui
