/*
 * Builds a new zip in memory from an old one, led by its central directory. renameZipEntries finds
 * the end record, walks the directory records in order and asks the callback about each name. A
 * kept entry gets a rebuilt local header, its packed bytes and a new directory record; one left
 * out is stepped over. Local data and directory grow in two buffers that are joined at the end. A
 * check that fails abandons the whole rewrite.
 */
#include "platform/zip_rename.h"

#include <cstdint>

#include "platform/zip_records.h"

namespace platform {
namespace {

using namespace zip_records;

constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kDataDescriptorFlag = 1u << 3;

// The extra fields without the Unicode path field; none when the fields do
// not add up to the length given.
std::optional<std::string> keptExtra(std::string_view extra) {
  std::string kept;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = get16(extra, at);
    const std::size_t size = get16(extra, at + 2);
    // A field is a 2-byte id, a 2-byte size and that many bytes: 13 bytes holding id 0x7075 with
    // size 9 are one field, and nothing is kept.
    if (at + 4 + size > extra.size()) return std::nullopt;
    if (id != kUnicodePathField) kept.append(extra.substr(at, 4 + size));
    at += 4 + size;
  }
  // A few padding bytes that make no field are dropped, as readers skip them.
  return kept;
}

// The end record: the last signature that leaves room for the record and
// its comment exactly.
std::optional<std::size_t> findEnd(std::string_view zip) {
  if (zip.size() < kEndSize) return std::nullopt;
  const std::size_t lowest = zip.size() > kEndSize + 0xffff ? zip.size() - kEndSize - 0xffff : 0;
  // Starts at the last place where a record fits: for 100 bytes, `at` runs from 78 down to 0.
  // Testing before the decrement still visits `lowest` and ends the loop there.
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    if (get32(zip, at) == kEndSignature && at + kEndSize + get16(zip, at + 20) == zip.size()) {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> renameZipEntries(std::string_view zip, const ZipEntryRename& rename) {
  const auto end = findEnd(zip);
  if (!end) return std::nullopt;
  const std::uint16_t disk = get16(zip, *end + 4);
  const std::uint16_t directoryDisk = get16(zip, *end + 6);
  const std::uint16_t onThisDisk = get16(zip, *end + 8);
  const std::uint16_t count = get16(zip, *end + 10);
  const std::uint32_t directorySize = get32(zip, *end + 12);
  const std::uint32_t directoryAt = get32(zip, *end + 16);
  if (disk != 0 || directoryDisk != 0 || onThisDisk != count) return std::nullopt;
  // All bits set means that the real value is in a ZIP64 record. A count below 0xffff also lets
  // `kept` fit 16 bits later.
  if (count == 0xffff || directorySize == 0xffffffff || directoryAt == 0xffffffff) return std::nullopt;
  // Added in 64 bits, since 0xfffffff0 + 0x20 would wrap to 0x10 in 32 bits and pass.
  if (std::uint64_t{directoryAt} + directorySize > *end) return std::nullopt;

  std::string data;       // local headers and data
  std::string directory;  // the new central directory
  std::uint32_t kept = 0;
  std::size_t at = directoryAt;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + kCentralSize > *end || get32(zip, at) != kCentralSignature) return std::nullopt;
    const std::uint16_t flags = get16(zip, at + 8);
    const std::uint32_t packedSize = get32(zip, at + 20);
    const std::uint32_t size = get32(zip, at + 24);
    const std::size_t nameLength = get16(zip, at + 28);
    const std::size_t extraLength = get16(zip, at + 30);
    const std::size_t commentLength = get16(zip, at + 32);
    const std::uint32_t localAt = get32(zip, at + 42);
    const std::size_t recordEnd = at + kCentralSize + nameLength + extraLength + commentLength;
    if (recordEnd > *end) return std::nullopt;
    if (packedSize == 0xffffffff || size == 0xffffffff || localAt == 0xffffffff) return std::nullopt;
    const std::string_view name = zip.substr(at + kCentralSize, nameLength);
    const auto newName = rename(name);
    if (newName) {
      if (newName->size() > 0xffff) return std::nullopt;
      const auto centralExtra = keptExtra(zip.substr(at + kCentralSize + nameLength, extraLength));
      if (!centralExtra) return std::nullopt;
      if (std::uint64_t{localAt} + kLocalSize > zip.size() || get32(zip, localAt) != kLocalSignature) {
        return std::nullopt;
      }
      const std::size_t localNameLength = get16(zip, localAt + 26);
      const std::size_t localExtraLength = get16(zip, localAt + 28);
      const std::uint64_t dataAt = std::uint64_t{localAt} + kLocalSize + localNameLength + localExtraLength;
      // The data must end before the directory. This also keeps the two substr calls below inside
      // the zip, as the local lengths have not been checked until here.
      if (dataAt + packedSize > directoryAt) return std::nullopt;
      const auto localExtra = keptExtra(zip.substr(localAt + kLocalSize + localNameLength, localExtraLength));
      if (!localExtra) return std::nullopt;
      if (data.size() > 0xfffffffe) return std::nullopt;
      // The output begins with `data`, so its size now is the entry's final offset.
      const auto newLocalAt = static_cast<std::uint32_t>(data.size());
      // The sizes and checksum go into the header, so no descriptor follows.
      const std::uint16_t newFlags = flags & ~kDataDescriptorFlag;

      // Taken from the directory because a streamed entry's local header may hold zeros for sizes
      // and checksum. The new header and the new record share these fields, so they agree.
      EntryFields fields = centralFields(zip, at);
      fields.flags = newFlags;
      appendLocalHeader(data, fields, *newName, *localExtra);
      data.append(zip.substr(static_cast<std::size_t>(dataAt), packedSize));
      appendCentralRecord(directory, fields, *newName, *centralExtra,
                          zip.substr(at + kCentralSize + nameLength + extraLength, commentLength), newLocalAt);
      ++kept;
    }
    at = recordEnd;
  }
  // Bounds the directory's offset and its size together, so the 32-bit casts below lose nothing.
  if (data.size() + directory.size() > 0xfffffffe) return std::nullopt;
  std::string out = std::move(data);
  const auto newDirectoryAt = static_cast<std::uint32_t>(out.size());
  out.append(directory);
  // The old comment is not carried over.
  appendEndRecord(out, static_cast<std::uint16_t>(kept), static_cast<std::uint32_t>(directory.size()),
                  newDirectoryAt);
  return out;
}

}  // namespace platform
