#include "platform/read_only_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/errors.h"
#include "platform/utf16_windows.h"

namespace platform {

struct ReadOnlyFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

ReadOnlyFile::ReadOnlyFile(const std::string& path) : handle_(std::make_unique<Handle>()) {
  const std::wstring wide = utf16::fromUtf8(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw FileSystemError("is a directory");
  }
  // Others may go on reading, writing and even removing it: the size is
  // checked again where it matters.
  handle_->file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_->file == INVALID_HANDLE_VALUE) throwFileError(GetLastError());
  size_ = currentSize();
}

ReadOnlyFile::~ReadOnlyFile() = default;

std::uint64_t ReadOnlyFile::currentSize() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_->file, &size)) throwFileError(GetLastError());
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::span<char> out) const {
  std::size_t got = 0;
  while (got < out.size()) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + got;
    at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(out.size() - got, std::numeric_limits<DWORD>::max() / 2));
    DWORD n = 0;
    if (!ReadFile(handle_->file, out.data() + got, want, &n, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      throwFileError(error);
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

void removeFileQuietly(const std::string& path) noexcept {
  try {
    DeleteFileW(utf16::fromUtf8(path).c_str());
  } catch (...) {
  }
}

}  // namespace platform
