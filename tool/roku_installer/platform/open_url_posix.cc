#include "platform/open_url.h"

#include <chrono>
#include <vector>

#include "platform/process.h"

namespace platform {

Task<bool> openUrl(std::string url) {
  using namespace std::chrono_literals;
  const std::vector<std::string> args{url};
  try {
    // Awaited by name: see platform/task.h.
    auto opening = runProcess("xdg-open", args, 1s);
    const int status = co_await std::move(opening);
    co_return status == 0;
  } catch (...) {
    // No opener: not taken.
  }
  co_return false;
}

}  // namespace platform
