// A zip read from its file, never whole: the names of its central directory
// and one entry (a channel's manifest), for the package check.
//
// The directory's entry count is read first from the end record (or the
// ZIP64 end record it defers to), and a zip that lists more than
// `maxEntries` is not read further: its directory, however long, costs
// nothing. Otherwise the names and the entry are read as zipEntryNames()
// and zipEntry() read them from memory (zip_names.h, zip_entry.h).
//
// POSIX (zip_file_posix.cc): libzip, opening the file. Windows
// (zip_file_windows.cc): the file mapped read-only (Windows refuses to cut
// short a mapped file) and the build's own readers over it.
//
// Failures: FileSystemError when the file cannot be opened or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ZipFileReading {
  // The directory lists more entries than allowed; nothing else was read.
  bool tooManyEntries = false;
  // The entry names; none when the directory cannot be read.
  std::optional<std::vector<std::string>> names;
  // The wanted entry's bytes; none as zipEntry() gives none.
  std::optional<std::string> entry;
};

ZipFileReading readZipFile(const std::string& path, std::size_t maxEntries,
                           std::string_view entry, std::size_t entryLimit);

// The entry count that the end record at the end of `tail` (the file's
// last bytes, from `tailOffset`) gives, asking `readAt` for the ZIP64 end
// record when the end record defers to one; none without an end record.
// A ZIP64 record that cannot be read counts as the largest count.
namespace internal {
class ReadAt {
 public:
  virtual ~ReadAt() = default;
  virtual std::size_t readAt(std::uint64_t offset, char* out, std::size_t size) const = 0;
};
std::optional<std::uint64_t> zipEntryCount(std::string_view tail, std::uint64_t tailOffset,
                                           const ReadAt& readAt);
// zipEntryCount on the file's own tail.
std::optional<std::uint64_t> zipFileEntryCount(const std::string& path);
// The names and the entry, once the count allows them (zip_file_posix.cc,
// zip_file_windows.cc).
ZipFileReading readZipDirectory(const std::string& path, std::string_view entry,
                                std::size_t entryLimit);
}  // namespace internal

}  // namespace platform
