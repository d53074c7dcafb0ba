#include "platform/secret.h"

#include <string.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <mutex>

namespace platform {

void wipe(void* data, std::size_t size) noexcept {
  if (size != 0) ::explicit_bzero(data, size);
}

#if defined(__linux__)
namespace {
// Holds are taken and dropped from the event loop's thread and from tests'
// own threads alike.
std::mutex holdMutex;
int holds = 0;
int dumpableBefore = 1;
}  // namespace

namespace internal {

void takeDumpHold() {
  std::lock_guard lock(holdMutex);
  if (holds++ == 0) {
    dumpableBefore = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
}

void dropDumpHold() noexcept {
  std::lock_guard lock(holdMutex);
  if (holds > 0 && --holds == 0 && dumpableBefore > 0) {
    ::prctl(PR_SET_DUMPABLE, dumpableBefore, 0, 0, 0);
  }
}

}  // namespace internal

bool processDumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0; }
#else
namespace internal {
void takeDumpHold() {}
void dropDumpHold() noexcept {}
}  // namespace internal

bool processDumpable() { return true; }
#endif

}  // namespace platform
