#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/bytes.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/utf16_windows.h"

namespace platform {
namespace {

[[noreturn]] void failLast() { throwFileError(GetLastError()); }

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Makes `folder` and any missing parent. They inherit the permissions of the
// folder they are made in (the user's own profile folder is private to them).
void makeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && !isSeparator(folder[at])) continue;
    const std::wstring part = utf16::fromUtf8(folder.substr(0, at));
    if (part.empty() || part.back() == L':') continue;  // "C:" is no folder to make
    if (!CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (!isFolder(part)) throwFileError(error == ERROR_ALREADY_EXISTS ? ERROR_PATH_NOT_FOUND : error);
    }
  }
}

// "C:\..." or "C:/...", a network path ("\\server\share"), or a path from
// the current drive's root ("\state", "/state": what a Unix path becomes
// under wine, whose drive Z: is the Unix root).
bool absolute(const char* path) {
  if (path == nullptr) return false;
  const std::string_view p(path);
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
      isSeparator(p[2])) {
    return true;
  }
  return !p.empty() && isSeparator(p[0]);
}

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

// The Linux build's words for the common causes; the system's own text for
// the rest.
void throwFileError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      throw FileSystemError("no such file or directory");
    case ERROR_ACCESS_DENIED:
      throw FileSystemError("permission denied");
    case ERROR_DISK_FULL:
      throw FileSystemError("no space left on device");
    default:
      break;
  }
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  if (!message.empty()) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  throw FileSystemError(message);
}

Bytes readFile(const std::string& path) {
  const std::wstring name = utf16::fromUtf8(path);
  if (isFolder(name)) throw FileSystemError("is a directory");
  // Bytes as they are on disk: no text-mode translation of line ends.
  Handle file{CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) failLast();
  Bytes out;
  LARGE_INTEGER size{};
  if (GetFileType(file.h) == FILE_TYPE_DISK && GetFileSizeEx(file.h, &size) && size.QuadPart > 0) {
    reserveBytes(out, static_cast<std::size_t>(size.QuadPart));
  }
  std::array<char, 1 << 16> buffer;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // a pipe's writer has gone: its end
      throwFileError(error);
    }
    if (n == 0) break;
    out.append(buffer.data(), n);
  }
  return out;
}

namespace {

// A regular file of at most `limit` bytes, read whole; with `followLinks`
// unset a link (a reparse point) is opened as itself and refused.
Bytes readSmallFile(const std::string& path, std::size_t limit, bool followLinks) {
  const std::wstring name = utf16::fromUtf8(path);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN |
                      (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  Handle file{CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, flags, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) failLast();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.h, &info)) failLast();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw FileSystemError("is a directory");
  }
  if (GetFileType(file.h) != FILE_TYPE_DISK ||
      (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    throw FileSystemError("not a regular file");
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const auto tooLarge = [limit] {
    throw FileSystemError("larger than " + std::to_string(limit) + " bytes");
  };
  if (size > limit) tooLarge();
  Bytes out;
  out.reserve(limit);
  std::array<char, 1 << 14> buffer;
  for (;;) {
    // The file may have grown since it was measured: one byte past the
    // limit tells.
    const std::size_t room = limit - out.size();
    const std::size_t want = room < buffer.size() ? room + 1 : buffer.size();
    DWORD n = 0;
    if (!ReadFile(file.h, buffer.data(), static_cast<DWORD>(want), &n, nullptr)) failLast();
    if (n == 0) break;
    if (n > room) tooLarge();
    out.append(buffer.data(), n);
  }
  SecureZeroMemory(buffer.data(), buffer.size());
  return out;
}

}  // namespace

Bytes readSmallPrivateFile(const std::string& path, std::size_t limit) {
  // The folder under %LOCALAPPDATA% is the user's own, which stands for the
  // owner and permission checks of other systems. A link is refused.
  return readSmallFile(path, limit, /*followLinks=*/false);
}

Bytes readOwnerOnlyFile(const std::string& path, std::size_t limit) {
  return readSmallFile(path, limit, /*followLinks=*/true);
}

void replaceFile(const std::string& path, std::string_view bytes) {
  std::size_t slash = path.size();
  while (slash > 0 && !isSeparator(path[slash - 1])) --slash;
  if (slash > 1) makeFolders(path.substr(0, slash - 1));

  std::array<std::uint8_t, 6> random{};
  crypto::randomBytes(random);
  const std::wstring temporary = utf16::fromUtf8(path + ".tmp-" + crypto::hex(random));
  Handle file{CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) failLast();
  const auto abandon = [&](DWORD error) {
    CloseHandle(file.h);
    file.h = INVALID_HANDLE_VALUE;
    DeleteFileW(temporary.c_str());
    throwFileError(error);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - written, std::numeric_limits<DWORD>::max() / 2));
    DWORD n = 0;
    if (!WriteFile(file.h, bytes.data() + written, piece, &n, nullptr)) abandon(GetLastError());
    written += n;
  }
  if (!FlushFileBuffers(file.h)) abandon(GetLastError());
  CloseHandle(file.h);
  file.h = INVALID_HANDLE_VALUE;
  if (!MoveFileExW(temporary.c_str(), utf16::fromUtf8(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    throwFileError(error);
  }
}

// $XDG_STATE_HOME when it is set to an absolute path (the tests use it), else
// the user's local application data folder (%LOCALAPPDATA%), which Windows
// keeps per user and does not roam to other computers.
std::optional<std::string> stateHome() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (absolute(xdg)) return std::string(xdg);
  const char* local = std::getenv("LOCALAPPDATA");
  if (absolute(local)) return std::string(local);
  return std::nullopt;
}

std::optional<std::string> runtimeHome() { return stateHome(); }

}  // namespace platform
