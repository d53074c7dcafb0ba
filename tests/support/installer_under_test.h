// The installer that the end-to-end tests run: the Linux build, unless
// ROKU_INSTALLER_UNDER_TEST names another program (scripts/windows-test.sh
// names a wrapper that runs the Windows build under wine).
#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

inline std::string installerUnderTest() {
  const char* other = std::getenv("ROKU_INSTALLER_UNDER_TEST");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(ROKU_INSTALLER_BIN);
}

}  // namespace testing_support
