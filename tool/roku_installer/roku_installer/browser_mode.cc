// Browser mode: the optional local package, the installer's start, the
// address in the terminal, the browser, and the wait for the end.
#include <memory>
#include <string>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "roku/package_check.h"
#include "roku/release_download.h"
#include "roku_installer/modes.h"
#include "ui/installer_ui.h"
#include "ui/open_in_browser.h"

namespace cli {
namespace {

// The last piece of a path split at every "/" and every backslash.
std::string displayName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The local package source: the same bytes every time, read once at start.
platform::Task<roku::ChannelPackage> localPackage(std::shared_ptr<const platform::Bytes> bytes,
                                                  std::string name) {
  // A fresh copy for each job; its memory is populated in one go rather than
  // a page fault at a time, which would hold up the loop for longer.
  platform::Bytes copy;
  platform::reserveBytes(copy, bytes->size());
  copy.append(*bytes);
  co_return roku::ChannelPackage{std::move(copy), std::move(name), "your file"};
}

platform::Task<void> serveUntilFinished(ui::InstallerUi& installer, bool openBrowser) {
  auto starting = installer.start();
  const std::string address = co_await std::move(starting);
  platform::terminal::out(
      "VelvetCast Roku installer\n\n"
      "The installer is open in your browser. If it did not open, go to:\n"
      "  " + address + "\n\n"
      "Close the browser tab (or press Ctrl+C here) when you are done.\n");
  if (openBrowser) {
    // Awaited by name: see platform/task.h.
    auto opening = ui::openInBrowser(address);
    co_await std::move(opening);
  }
  co_await installer.finished.wait();
}

}  // namespace

int runUi(const Arguments& args) {
  ui::PackageSource source;
  if (auto path = arg(args, "--zip")) {
    platform::Bytes bytes;
    try {
      bytes = platform::readFile(*path);
    } catch (const platform::FileSystemError&) {
      platform::terminal::err("Could not read " + *path + ".\n");
      return 1;
    }
    if (!roku::looksLikeZip(bytes)) {
      platform::terminal::err(*path + " is not a zip file.\n");
      return 1;
    }
    if (auto problem = roku::packageProblem(bytes, *path)) {
      platform::terminal::err(*problem + "\n");
      return 1;
    }
    auto shared = std::make_shared<const platform::Bytes>(std::move(bytes));
    // A local file moves no bytes worth following.
    source = [shared, name = displayName(*path)](roku::TransferProgress) {
      return localPackage(shared, name);
    };
  }

  ui::InstallerUi installer(std::move(source), !hasFlag(args, "--no-launch"));
  platform::run(serveUntilFinished(installer, !hasFlag(args, "--no-browser")));
  // Whatever happened to the installs made through the page.
  return 0;
}

}  // namespace cli
