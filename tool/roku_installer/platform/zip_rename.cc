#include "platform/zip_rename.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kDataDescriptorFlag = 1u << 3;

std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8 & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The extra fields without the Unicode path field; none when the fields do
// not add up to the length given.
std::optional<std::string> keptExtra(std::string_view extra) {
  std::string kept;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = get16(extra, at);
    const std::size_t size = get16(extra, at + 2);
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
  if (count == 0xffff || directorySize == 0xffffffff || directoryAt == 0xffffffff) return std::nullopt;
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
      if (dataAt + packedSize > directoryAt) return std::nullopt;
      const auto localExtra = keptExtra(zip.substr(localAt + kLocalSize + localNameLength, localExtraLength));
      if (!localExtra) return std::nullopt;
      if (data.size() > 0xfffffffe) return std::nullopt;
      const auto newLocalAt = static_cast<std::uint32_t>(data.size());
      // The sizes and checksum go into the header, so no descriptor follows.
      const std::uint16_t newFlags = flags & ~kDataDescriptorFlag;

      put32(data, kLocalSignature);
      data.append(zip.substr(at + 6, 2));  // version needed
      put16(data, newFlags);
      data.append(zip.substr(at + 10, 18));  // method, time, date, checksum, sizes
      put16(data, static_cast<std::uint32_t>(newName->size()));
      put16(data, static_cast<std::uint32_t>(localExtra->size()));
      data.append(*newName);
      data.append(*localExtra);
      data.append(zip.substr(static_cast<std::size_t>(dataAt), packedSize));

      put32(directory, kCentralSignature);
      directory.append(zip.substr(at + 4, 4));  // made by, version needed
      put16(directory, newFlags);
      directory.append(zip.substr(at + 10, 18));
      put16(directory, static_cast<std::uint32_t>(newName->size()));
      put16(directory, static_cast<std::uint32_t>(centralExtra->size()));
      put16(directory, static_cast<std::uint32_t>(commentLength));
      directory.append(zip.substr(at + 34, 8));  // disk, internal and external attributes
      put32(directory, newLocalAt);
      directory.append(*newName);
      directory.append(*centralExtra);
      directory.append(zip.substr(at + kCentralSize + nameLength + extraLength, commentLength));
      ++kept;
    }
    at = recordEnd;
  }
  if (data.size() + directory.size() > 0xfffffffe) return std::nullopt;
  std::string out = std::move(data);
  const auto newDirectoryAt = static_cast<std::uint32_t>(out.size());
  out.append(directory);
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, kept);
  put16(out, kept);
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, newDirectoryAt);
  put16(out, 0);  // the old comment is not carried over
  return out;
}

}  // namespace platform
