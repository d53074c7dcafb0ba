/*
 * Learns how many entries a zip lists from its last bytes, so that a directory over the limit is
 * never read. readZipFile first calls zipFileEntryCount, which loads the file's tail and passes it
 * to zipEntryCount; that goes back to the file through ReadAt only for a ZIP64 end record. A count
 * within the limit, or no count at all, leads on to readZipDirectory.
 */
#include "platform/zip_file.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/read_only_file.h"
#include "platform/zip_records.h"

// The end record is found as zip readers find it: the last signature whose
// comment reaches exactly to the end of the file, else the last one at all.

namespace platform::internal {
namespace {

using zip_records::get16;
using zip_records::get32;

constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kLongestComment = 0xFFFF;

std::uint64_t get64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(get32(b, at)) | static_cast<std::uint64_t>(get32(b, at + 4)) << 32;
}

// Keeps a reference, so the file must outlive it.
class FileReadAt : public ReadAt {
 public:
  explicit FileReadAt(const ReadOnlyFile& file) : file_(file) {}
  std::size_t readAt(std::uint64_t offset, char* out, std::size_t size) const override {
    return file_.readAt(offset, {out, size});
  }

 private:
  const ReadOnlyFile& file_;
};

}  // namespace

std::optional<std::uint64_t> zipEntryCount(std::string_view tail, std::uint64_t tailOffset,
                                           const ReadAt& readAt) {
  using zip_records::kEndSignature;
  using zip_records::kEndSize;
  if (tail.size() < kEndSize) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (get32(tail, at) != kEndSignature) continue;
    const std::size_t comment = get16(tail, at + 20);
    if (at + kEndSize + comment > tail.size()) continue;
    // Going backwards, the first fit is the last signature in the file; it stays the answer unless
    // an earlier one's comment ends exactly at the end.
    if (!found) found = at;
    if (at + kEndSize + comment == tail.size()) {
      found = at;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::size_t end = *found;
  // The record holds two counts, for this disk and in total; the larger is the one held against
  // the limit.
  const std::uint64_t count = std::max(get16(tail, end + 8), get16(tail, end + 10));
  if (count != 0xFFFF && get32(tail, end + 12) != 0xFFFFFFFF && get32(tail, end + 16) != 0xFFFFFFFF) {
    return count;
  }
  // Deferred to the ZIP64 end record, through the locator just before.
  constexpr std::uint64_t kUnreadable = std::numeric_limits<std::uint64_t>::max();
  // Without a locator a plain count stands, even if another field is all ones; 0xFFFF itself
  // becomes the largest count, which readZipFile refuses under any lower limit.
  if (end < kZip64LocatorSize || get32(tail, end - kZip64LocatorSize) != kZip64LocatorSignature) {
    return count == 0xFFFF ? kUnreadable : count;
  }
  const std::uint64_t record = get64(tail, end - kZip64LocatorSize + 8);
  std::string fields(56, '\0');
  // The ZIP64 record must not start after the end record, must be there in full and must carry its
  // signature.
  if (record > tailOffset + end ||
      readAt.readAt(record, fields.data(), fields.size()) != fields.size() ||
      get32(fields, 0) != kZip64EndSignature) {
    return kUnreadable;
  }
  return std::max(get64(fields, 24), get64(fields, 32));
}

std::optional<std::uint64_t> zipFileEntryCount(const std::string& path) {
  const ReadOnlyFile file(path);
  // An end record with the longest comment still fits in this tail.
  const std::uint64_t tailSize =
      std::min<std::uint64_t>(file.size(), zip_records::kEndSize + kLongestComment);
  std::string tail(static_cast<std::size_t>(tailSize), '\0');
  const std::uint64_t from = file.size() - tailSize;
  // A read may return fewer bytes than asked for; the zero filling after them must not count as
  // file content.
  tail.resize(file.readAt(from, {tail.data(), tail.size()}));
  return zipEntryCount(tail, from, FileReadAt(file));
}

}  // namespace platform::internal

namespace platform {

ZipFileReading readZipFile(const std::string& path, std::size_t maxEntries,
                           std::string_view wanted, std::size_t entryLimit) {
  const auto count = internal::zipFileEntryCount(path);
  if (count && *count > maxEntries) {
    ZipFileReading out;
    out.tooManyEntries = true;
    return out;
  }
  return internal::readZipDirectory(path, wanted, entryLimit);
}

}  // namespace platform
