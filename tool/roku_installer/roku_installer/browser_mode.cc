// Browser mode: the optional local package, the installer's start, the
// address in the terminal, the browser, and the wait for the end.
#include <string>

#include "platform/event_loop.h"
#include "platform/terminal.h"
#include "roku/package/local_package.h"
#include "roku/versions/package_manifest.h"
#include "roku/roku_exception.h"
#include "roku_installer/modes.h"
#include "roku_installer/terminal_text.h"
#include "ui/installer_ui.h"
#include "ui/open_in_browser.h"

namespace cli {
namespace {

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

  ui::InstallerUi installer(std::move(source), !hasFlag(args, "--no-launch"));
  if (auto path = arg(args, "--zip")) {
    // Read again at each check, as the install reads it again: the page
    // compares the file that will be sent.
    installer.packageFacts = [path = *path]() -> std::optional<roku::ManifestFacts> {
      try {
        return roku::packageManifest(roku::readLocalPackage(path).bytes);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
  }
  platform::run(serveUntilFinished(installer, !hasFlag(args, "--no-browser")));
  // Whatever happened to the installs made through the page.
  return 0;
}

}  // namespace cli
