// Reading files whole, replacing them whole, and where per-user state lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace platform {

// The whole file at `path`; fails with FileSystemError (no such file, no
// permission, a directory, a read error) whose message names the cause.
Bytes readFile(const std::string& path);

// Replaces the file at `path` with `bytes` so that a reader sees either the
// old content or the new, never a mix: the bytes go to a temporary file in the
// same folder (mode 0600: only the user may read it), are flushed to disk and
// renamed over `path`. Missing folders on the way are made with mode 0700.
// Fails with FileSystemError; the temporary file is then removed.
void replaceFile(const std::string& path, std::string_view bytes);

// The folder for the user's per-program state: $XDG_STATE_HOME when it is set
// to an absolute path, else $HOME/.local/state; none without either.
std::optional<std::string> stateHome();

}  // namespace platform
