// Developer passwords kept in the system's keyring, one entry per player,
// keyed by the player's serial number (addresses change; the serial does
// not). Never in a file of the program's own.
//
//   if (co_await keyring::availableNow()) ...
//   std::optional<Secret> kept = co_await keyring::recall(serial);
//
// POSIX (keyring_posix.cc): the Secret Service on the session bus, through
// libsecret, in the user's default collection. It is there only when a
// session bus is named (DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus
// exists: a bus is never started for it), a service on that bus answers and
// its default collection is unlocked. A locked collection counts as none: the
// unlock prompt is a window, which a terminal or a headless machine may never
// show, and a wait for it would have no end.
// Windows (keyring_windows.cc): the Credential Manager, generic credentials
// named "VelvetCast Roku installer/SERIAL" kept on this computer.
//
// ROKU_INSTALLER_KEYRING=off in the environment turns the keyring off
// everywhere (an account that several people share; a test that must leave
// nothing behind): none is available, and forgetAll removes nothing.
//
// Nothing here fails: a keyring that is not there, refuses or breaks reads as
// nothing kept (recall gives none, keep and forget give false, forgetAll 0).
// The calls block (a D-Bus round trip, perhaps a disk write), so the Task
// forms run them off the loop (runOffLoop).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"
#include "platform/task.h"

namespace platform::keyring {

// What a person sees in their keyring application beside the entry.
std::string entryLabel(std::string_view playerLabel, std::string_view serialNumber);

// --- Blocking forms (the system's own calls).

bool available();
std::optional<Secret> recallNow(const std::string& serialNumber);
// Replaces any entry of the same serial number.
bool keepNow(const std::string& serialNumber, const std::string& label, std::string_view password);
// Removes the serial number's entry; false when there was none to remove.
bool forgetNow(const std::string& serialNumber);
// Removes every entry of this program; gives how many.
std::size_t forgetAllNow();

// --- The same off the loop.

Task<bool> availableNow();
Task<std::optional<Secret>> recall(std::string serialNumber);
Task<bool> keep(std::string serialNumber, std::string label, Secret password);
Task<bool> forget(std::string serialNumber);

namespace internal {
// ROKU_INSTALLER_KEYRING=off.
bool switchedOff();
}  // namespace internal

}  // namespace platform::keyring
