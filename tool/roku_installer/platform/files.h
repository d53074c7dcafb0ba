// Reading files whole, replacing them whole, and where per-user state lives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace platform {

// The whole file at `path`; fails with FileSystemError (no such file, no
// permission, a directory, a read error) whose message names the cause.
Bytes readFile(const std::string& path);

// The file at `path`, when it is a small private file of the user's: a
// regular file (a symbolic link in its place is not followed, and a FIFO or
// device is not waited for), owned by the user, writable by no one else
// (neither group nor others), of at most `limit` bytes. No more than `limit`
// bytes are read or held, whatever stands at the path. Fails with
// FileSystemError whose message names the cause otherwise: as readFile, or
// "not a regular file", "owned by another user", "writable by others",
// "larger than N bytes". On Windows the owner and permission checks are
// left to the per-user folder the file lives in; a link is still not
// followed.
Bytes readSmallPrivateFile(const std::string& path, std::size_t limit);

// The file at `path` that holds a secret (a password), when only its owner
// may read it: a regular file (a link to one is followed, since the user
// named it; a FIFO or device is not waited for), owned by the user, with no
// permission at all for group or others, of at most `limit` bytes, read into
// room reserved once (no copy left behind by a growing buffer). Fails with
// FileSystemError: as readFile, or "not a regular file", "owned by another
// user", "readable by others", "larger than N bytes". On Windows the owner
// and permission checks are left to the folder the file is in (its access
// control list, which a user's profile keeps to the user).
Bytes readOwnerOnlyFile(const std::string& path, std::size_t limit);
// readOwnerOnlyFile's refusal of a file that others may read, for callers
// that word it themselves.
inline constexpr std::string_view kReadableByOthers = "readable by others";

// Replaces the file at `path` with `bytes` so that a reader sees either the
// old content or the new, never a mix: the bytes go to a temporary file in the
// same folder (mode 0600: only the user may read it), are flushed to disk and
// renamed over `path`. Missing folders on the way are made with mode 0700.
// Fails with FileSystemError; the temporary file is then removed.
void replaceFile(const std::string& path, std::string_view bytes);

// The folder for the user's per-program state: $XDG_STATE_HOME when it is set
// to an absolute path, else $HOME/.local/state; none without either.
std::optional<std::string> stateHome();

// The folder for files that live no longer than the user's session: POSIX
// $XDG_RUNTIME_DIR when it is set to an absolute path (the user's own, mode
// 0700, emptied at logout), else stateHome(); on Windows stateHome() (the
// per-user %LOCALAPPDATA%). None without either.
std::optional<std::string> runtimeHome();

}  // namespace platform
