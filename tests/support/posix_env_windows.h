// setenv() and unsetenv(), which the unit tests call and Windows' C library
// lacks, over _putenv_s (which changes what getenv() and the system's own
// environment give). Put before every unit test source of the Windows build.
#pragma once

#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
