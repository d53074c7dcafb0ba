#include "roku_sim/channel_zip.h"

#include <algorithm>
#include <cstdint>

namespace sim {
namespace {

constexpr std::size_t kSmallestZip = 512;

constexpr std::string_view kEndOfDirectory = "PK\x05\x06";
constexpr std::string_view kZip64End = "PK\x06\x06";
constexpr std::string_view kZip64Locator = "PK\x06\x07";
constexpr std::string_view kDirectoryEntry = "PK\x01\x02";
constexpr std::string_view kLocalHeader = "PK\x03\x04";

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLongestComment = 0xFFFF;

// Little-endian fields; callers check the bounds first.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

bool has(std::string_view bytes, std::size_t at, std::size_t length) {
  return at <= bytes.size() && bytes.size() - at >= length;
}

bool signatureAt(std::string_view bytes, std::size_t at, std::string_view signature) {
  return has(bytes, at, signature.size()) && bytes.substr(at, signature.size()) == signature;
}

struct Directory {
  std::uint64_t entries;
  std::uint64_t size;
  std::uint64_t offset;
};

// The last end record whose comment fits in the file, and the directory it
// describes (from the zip64 record when the plain one points there).
std::optional<Directory> findDirectory(std::string_view zip) {
  if (zip.size() < kEndSize) return std::nullopt;
  const std::size_t lowest = zip.size() - kEndSize - std::min(zip.size() - kEndSize, kLongestComment);
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    if (!signatureAt(zip, at, kEndOfDirectory)) continue;
    if (at + kEndSize + le(zip, at + 20, 2) > zip.size()) continue;
    Directory d{le(zip, at + 10, 2), le(zip, at + 12, 4), le(zip, at + 16, 4)};
    if (d.entries != 0xFFFF && d.size != 0xFFFFFFFF && d.offset != 0xFFFFFFFF) return d;
    if (at < kLocatorSize || !signatureAt(zip, at - kLocatorSize, kZip64Locator)) return std::nullopt;
    const std::uint64_t record = le(zip, at - kLocatorSize + 8, 8);
    if (record > zip.size() || !has(zip, record, kZip64EndSize) ||
        !signatureAt(zip, record, kZip64End)) {
      return std::nullopt;
    }
    return Directory{le(zip, record + 32, 8), le(zip, record + 40, 8), le(zip, record + 48, 8)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> zipEntryNames(std::string_view zip) {
  const auto directory = findDirectory(zip);
  if (!directory || directory->offset > zip.size() ||
      directory->size > zip.size() - directory->offset) {
    return std::nullopt;
  }
  const std::size_t end = directory->offset + directory->size;
  // Each entry takes at least kEntrySize bytes: a count past that is a lie.
  if (directory->entries > directory->size / kEntrySize) return std::nullopt;
  std::vector<std::string> names;
  std::size_t at = directory->offset;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (at + kEntrySize > end || !signatureAt(zip, at, kDirectoryEntry)) return std::nullopt;
    const std::size_t nameLength = le(zip, at + 28, 2);
    const std::size_t rest = nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    if (at + kEntrySize + rest > end) return std::nullopt;
    const std::uint64_t local = le(zip, at + 42, 4);
    // A zip64 offset lives in the extra field; its header is not looked at.
    if (local != 0xFFFFFFFF &&
        (!has(zip, local, kLocalHeaderSize) || !signatureAt(zip, local, kLocalHeader))) {
      return std::nullopt;
    }
    names.emplace_back(zip.substr(at + kEntrySize, nameLength));
    at += kEntrySize + rest;
  }
  return names;
}

PackageVerdict judgePackage(std::string_view zip) {
  if (zip.size() < kSmallestZip) return PackageVerdict::damaged;
  const auto names = zipEntryNames(zip);
  if (!names) return PackageVerdict::damaged;
  if (std::find(names->begin(), names->end(), "manifest") == names->end()) {
    return PackageVerdict::noManifest;
  }
  const bool script = std::any_of(names->begin(), names->end(), [](const std::string& name) {
    return name.starts_with("source/") && name.ends_with(".brs") && name.size() > 11;
  });
  return script ? PackageVerdict::good : PackageVerdict::noBrightScript;
}

std::string_view verdictSentence(PackageVerdict verdict) {
  switch (verdict) {
    case PackageVerdict::good: return "";
    case PackageVerdict::damaged: return "Unzip failed. Invalid or corrupt zip archive.";
    case PackageVerdict::noManifest: return "Install Failure: No manifest. Invalid package.";
    case PackageVerdict::noBrightScript: return "Install Failure: No *.brs script files found.";
  }
  return "";
}

}  // namespace sim
