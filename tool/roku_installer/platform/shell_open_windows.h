// Opening an address with the user's default program for it (Windows builds
// only): the desktop browser, for an http address.
#pragma once

#include <string>

#include "platform/task.h"

namespace platform {

// Hands `url` to ShellExecuteExW ("open") on the loop's thread, and completes
// once the shell has taken it (not when the browser has loaded it). Gives
// whether the shell took it; never fails otherwise.
Task<bool> shellOpen(std::string url);

}  // namespace platform
