// Browser mode: the optional local package, the installer's start, the
// address in the terminal, the browser, and the wait for the end. A launch
// while another installer runs opens that one's page instead.
#include <optional>
#include <string>

#include "platform/ending_signals.h"
#include "platform/event_loop.h"
#include "platform/terminal.h"
#include "roku/package/local_package.h"
#include "roku/versions/package_manifest.h"
#include "roku/roku_exception.h"
#include "roku_installer/modes.h"
#include "roku_installer/terminal_text.h"
#include "ui/installer_ui.h"
#include "ui/open_in_browser.h"
#include "ui/running_installer.h"

namespace cli {
namespace {

// Opens the page; when the browser does not open, says so after the lines
// already printed and in a desktop notification: started from the menu,
// nobody reads the terminal. `limit`: how long the page has to come, if told.
platform::Task<void> openOrTell(std::string address, std::optional<platform::Duration> limit) {
  // Awaited by name: see platform/task.h.
  auto opening = ui::openInBrowser(address);
  const bool opened = co_await std::move(opening);
  if (opened) co_return;
  platform::terminal::out("\n" + std::string(ui::kBrowserNotOpened) + " " +
                          ui::openThisAddressText(address, limit, "  ") + "\n");
  auto telling = ui::noticeBrowserNotOpened(address, limit);
  co_await std::move(telling);
}

platform::Task<void> serveUntilFinished(ui::InstallerUi& installer, bool openBrowser,
                                        std::optional<std::string> recordPath) {
  auto starting = installer.start();
  const std::string address = co_await std::move(starting);
  // Says where this installer's page is, for a second launch, until the end.
  std::optional<ui::PageAddressRecord> record;
  if (recordPath) record.emplace(*recordPath, address);
  platform::terminal::out(
      "VelvetCast Roku installer\n\n"
      "The installer is open in your browser. If it did not open, go to:\n"
      "  " + address + "\n\n"
      "Close the browser tab (or press Ctrl+C here) when you are done.\n");
  if (openBrowser) {
    // Awaited by name: see platform/task.h.
    auto opening = openOrTell(address, installer.firstRequestLimit);
    co_await std::move(opening);
  }
  co_await installer.finished.wait();
}

// The running installer's page, opened (or printed) instead of starting
// another installer.
platform::Task<void> showRunning(std::string address, bool openBrowser) {
  platform::terminal::out(
      "VelvetCast Roku installer\n\n"
      "The installer is already running; its page is open in your browser. If it did not "
      "open, go to:\n"
      "  " + address + "\n");
  if (openBrowser) {
    // Its page may already have been opened: no time limit is told.
    auto opening = openOrTell(address, std::nullopt);
    co_await std::move(opening);
  }
}

}  // namespace

int runUi(const Arguments& args) {
  const bool openBrowser = !hasFlag(args, "--no-browser");
  const auto recordPath = ui::pageAddressFile();
  // A launch that asks for nothing of its own (the menu's) goes to the
  // installer that runs already; one with its own file or without the
  // channel's start wants an installer that does that.
  if (recordPath && !arg(args, "--zip") && !hasFlag(args, "--no-launch")) {
    if (auto running = platform::run(ui::runningInstaller(*recordPath))) {
      platform::run(showRunning(*running, openBrowser));
      return 0;
    }
  }

  roku::PackageSource source;
  if (auto path = arg(args, "--zip")) {
    // Checked once here, so that a file the player would refuse is told
    // before the page opens; each install reads it again.
    try {
      (void)roku::readLocalPackage(*path);
    } catch (const roku::RokuException& e) {
      // The sentence can carry names from inside the zip.
      platform::terminal::err(terminalSafe(e.what()) + "\n");
      return 1;
    }
    source = roku::localPackage(*path);
  }

  const bool packageIsFile = static_cast<bool>(source);
  ui::InstallerUi installer(std::move(source), !hasFlag(args, "--no-launch"));
  installer.packageIsFile = packageIsFile;
  if (auto path = arg(args, "--zip")) {
    // Read again at each check, as the install reads it again: the page
    // compares the file that will be sent.
    installer.packageFacts = [path = *path]() -> std::optional<roku::ManifestFacts> {
      try {
        return roku::readLocalPackage(path).manifest;
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
  }
  int endingSignal = 0;
  {
    // Ctrl+C or SIGTERM ends the installer the normal way, so that the file
    // that names its page goes with it; the process then ends as the signal
    // would have ended it.
    platform::EndingSignals signals([&](int signal) {
      endingSignal = signal;
      platform::spawn(installer.stop());
    });
    platform::run(serveUntilFinished(installer, openBrowser, recordPath));
  }
  if (endingSignal != 0) platform::endBySignal(endingSignal);
  // Whatever happened to the installs made through the page.
  return 0;
}

}  // namespace cli
