#include "platform/secret.h"

#include <windows.h>

namespace platform {

void wipe(void* data, std::size_t size) noexcept {
  if (size != 0) ::SecureZeroMemory(data, size);
}

// Windows has no switch that keeps a process out of dumps: a process of the
// same user can read its memory whatever it does.
namespace internal {
void takeDumpHold() {}
void dropDumpHold() noexcept {}
}  // namespace internal

bool processDumpable() { return true; }

}  // namespace platform
