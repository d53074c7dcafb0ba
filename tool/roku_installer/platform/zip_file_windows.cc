#include "platform/zip_file.h"

#include <windows.h>

#include "platform/errors.h"
#include "platform/utf16_windows.h"
#include "platform/zip_entry.h"
#include "platform/zip_names.h"

// The file mapped read-only: the readers of zip_names_windows.cc and
// zip_entry_windows.cc work on its bytes where they lie. While the view is
// open, Windows refuses to cut the file short, so no page of it goes away
// under the readers.

namespace platform {
namespace {

struct Mapping {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const char* view = nullptr;
  std::size_t size = 0;
  ~Mapping() {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

}  // namespace

ZipFileReading internal::readZipDirectory(const std::string& path, std::string_view wanted,
                                         std::size_t entryLimit) {
  ZipFileReading out;
  Mapping m;
  m.file = CreateFileW(utf16::fromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m.file == INVALID_HANDLE_VALUE) throw FileSystemError("cannot be read");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m.file, &size)) throw FileSystemError("cannot be read");
  if (size.QuadPart == 0) {
    out.names = zipEntryNames({});
    return out;
  }
  m.size = static_cast<std::size_t>(size.QuadPart);
  m.mapping = CreateFileMappingW(m.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!m.mapping) throw FileSystemError("cannot be read");
  m.view = static_cast<const char*>(MapViewOfFile(m.mapping, FILE_MAP_READ, 0, 0, 0));
  if (!m.view) throw FileSystemError("cannot be read");
  const std::string_view bytes(m.view, m.size);
  out.names = zipEntryNames(bytes);
  if (out.names) out.entry = zipEntry(bytes, wanted, entryLimit);
  return out;
}

}  // namespace platform
