// Reading files whole.
#pragma once

#include <string>

#include "platform/task.h"

namespace platform {

// The whole file at `path`; fails with FileSystemError (no such file, no
// permission, a directory, a read error) whose message names the cause.
Bytes readFile(const std::string& path);

}  // namespace platform
