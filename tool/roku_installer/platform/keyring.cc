#include "platform/keyring.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/event_loop.h"

namespace platform::keyring {

std::string entryLabel(std::string_view playerLabel, std::string_view serialNumber) {
  return "VelvetCast Roku installer: developer password of " + std::string(playerLabel) +
         " (serial " + std::string(serialNumber) + ")";
}

namespace internal {
bool switchedOff() {
  const char* setting = std::getenv("ROKU_INSTALLER_KEYRING");
  return setting != nullptr && std::string_view(setting) == "off";
}
}  // namespace internal

// Each form below holds its arguments in its own frame: the worker thread
// reads them while the task waits.

Task<bool> availableNow() {
  try {
    // Awaited by name: see platform/task.h.
    auto asking = runOffLoop(std::function<bool()>([] { return available(); }));
    const bool there = co_await std::move(asking);
    co_return there;
  } catch (...) {
    // A worker that could not start: no keyring, as the header promises.
  }
  co_return false;
}

Task<std::optional<Secret>> recall(std::string serialNumber) {
  try {
    // Awaited by name: see platform/task.h.
    auto asking = runOffLoop(std::function<std::optional<Secret>()>(
        [&serialNumber] { return recallNow(serialNumber); }));
    std::optional<Secret> kept = co_await std::move(asking);
    co_return kept;
  } catch (...) {
  }
  co_return std::nullopt;
}

Task<bool> keep(std::string serialNumber, std::string label, Secret password) {
  try {
    // Awaited by name: see platform/task.h.
    auto storing = runOffLoop(std::function<bool()>(
        [&] { return keepNow(serialNumber, label, password.view()); }));
    const bool kept = co_await std::move(storing);
    co_return kept;
  } catch (...) {
  }
  co_return false;
}

Task<bool> forget(std::string serialNumber) {
  try {
    // Awaited by name: see platform/task.h.
    auto removing =
        runOffLoop(std::function<bool()>([&serialNumber] { return forgetNow(serialNumber); }));
    const bool removed = co_await std::move(removing);
    co_return removed;
  } catch (...) {
  }
  co_return false;
}

}  // namespace platform::keyring
