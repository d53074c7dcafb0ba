#include "ui/open_in_browser.h"

#include <chrono>
#include <utility>

#include "platform/desktop_notice.h"
#include "platform/open_url.h"

namespace ui {
namespace {

// "2 minutes", "1 minute", "30 seconds": the limit as a person says it.
std::string spokenDuration(platform::Duration limit) {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(limit).count();
  if (secs >= 60 && secs % 60 == 0) {
    const auto mins = secs / 60;
    return std::to_string(mins) + (mins == 1 ? " minute" : " minutes");
  }
  return std::to_string(secs) + (secs == 1 ? " second" : " seconds");
}

}  // namespace

platform::Task<bool> openInBrowser(std::string pageUrl) {
  // Awaited by name: see platform/task.h.
  auto opening = platform::openUrl(std::move(pageUrl));
  const bool taken = co_await std::move(opening);
  co_return taken;
}

std::string openThisAddressText(const std::string& pageUrl,
                                std::optional<platform::Duration> limit,
                                const std::string& indent) {
  std::string text = "Open this address in it:\n" + indent + pageUrl;
  if (limit) {
    text += "\nThe installer stops by itself if the page is not opened within " +
            spokenDuration(*limit) + ".";
  }
  return text;
}

platform::Task<bool> noticeBrowserNotOpened(std::string pageUrl,
                                            std::optional<platform::Duration> limit) {
  platform::DesktopNotice notice;
  notice.appName = "VelvetCast Roku Installer";
  notice.desktopEntry = "roku-installer";
  notice.icon = "roku-installer";
  notice.summary = kBrowserNotOpened;
  notice.body = openThisAddressText(pageUrl, limit, "");
  // The address is good only so long: the notice need not outstay it. Else
  // the desktop's own default.
  notice.shownFor = limit;
  // Awaited by name: see platform/task.h.
  auto showing = platform::showDesktopNotice(std::move(notice));
  const bool shown = co_await std::move(showing);
  co_return shown;
}

}  // namespace ui
