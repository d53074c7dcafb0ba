#include "platform/zip_names.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

// A reader of the central directory alone: the end record (or its ZIP64
// form) gives where the directory is and how many entries it has; each entry
// gives its name's length and bytes. Nothing else of the archive is looked
// at. Every length read from the bytes is checked against the bytes before
// it is used, and the entry count against the directory's size, so a forged
// archive costs no more than its own length.

namespace platform {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::uint16_t kUtf8NameFlag = 1u << 11;

std::uint64_t little(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(little(b, at, 2));
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(little(b, at, 4));
}
std::uint64_t u64(std::string_view b, std::size_t at) { return little(b, at, 8); }

// Code page 437 as zip tools read it, the control characters as their
// glyphs.
constexpr char16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020,
    0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036,
    0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041,
    0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C,
    0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062,
    0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078,
    0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1,
    0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
    0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1,
    0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F,
    0x00B2, 0x25A0, 0x00A0,
};

// How zip tools guess a name's encoding when it is not marked: printable
// ASCII (and tab, CR, LF) or well-formed multi-byte sequences read as UTF-8;
// anything else (a control character, a stray byte) as CP437.
bool looksLikeUtf8(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') continue;
    std::size_t more = 0;
    if ((c & 0xE0) == 0xC0) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
    } else {
      return false;
    }
    if (raw.size() - i - 1 < more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(raw[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more;
  }
  return true;
}

// The name as UTF-8; none for a name marked as UTF-8 that is not (an archive
// that contradicts itself is no archive).
std::optional<std::string> name(std::string_view bytes, bool markedUtf8) {
  // A NUL inside a name reads as a space, as libzip reads it.
  std::string raw(bytes);
  std::replace(raw.begin(), raw.end(), '\0', ' ');
  const bool utf8 = looksLikeUtf8(raw);
  if (markedUtf8 && !utf8) return std::nullopt;
  if (utf8) return utf8::decodeLenient(raw);
  std::string out;
  out.reserve(raw.size() * 2);
  for (const char c : raw) utf8::append(out, kCp437[static_cast<unsigned char>(c)]);
  return out;
}

// Whether the extra fields are well formed (each one's length within the
// space given, a few bytes of padding at the end allowed), and hold the
// ZIP64 sizes the entry says they hold (`needed` bytes of them).
bool extraFieldsFit(std::string_view extra, std::size_t needed) {
  bool zip64Found = needed == 0;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = u16(extra, at);
    const std::size_t length = u16(extra, at + 2);
    at += 4;
    if (extra.size() - at < length) return false;
    if (id == 0x0001 && length >= needed) zip64Found = true;
    at += length;
  }
  return zip64Found;
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

// The ZIP64 end record that the locator just before the end record points
// to, when there is one and it lies inside the bytes.
std::optional<Directory> zip64Directory(std::string_view zip, std::size_t end) {
  if (end < kZip64LocatorSize) return std::nullopt;
  const std::size_t locator = end - kZip64LocatorSize;
  if (u32(zip, locator) != kZip64LocatorSignature) return std::nullopt;
  if (u32(zip, locator + 4) != 0 || u32(zip, locator + 16) > 1) return std::nullopt;  // disks
  const std::uint64_t record = u64(zip, locator + 8);
  if (record > locator || locator - record < kZip64EndSize) return std::nullopt;
  const auto at = static_cast<std::size_t>(record);
  if (u32(zip, at) != kZip64EndSignature) return std::nullopt;
  if (u32(zip, at + 16) != 0 || u32(zip, at + 20) != 0) return std::nullopt;  // disks
  return Directory{.offset = u64(zip, at + 48), .size = u64(zip, at + 40),
                   .entries = u64(zip, at + 32)};
}

// Where the directory is, from the last end record whose comment reaches
// exactly to the end of the bytes (or, failing that, the last one at all).
std::optional<Directory> findDirectory(std::string_view zip) {
  if (zip.size() < kEndSize) return std::nullopt;
  const std::size_t lowest = zip.size() - kEndSize > 0xFFFF ? zip.size() - kEndSize - 0xFFFF : 0;
  std::optional<std::size_t> found;
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    if (u32(zip, at) != kEndSignature) continue;
    const std::size_t comment = u16(zip, at + 20);
    if (at + kEndSize + comment > zip.size()) continue;
    if (!found) found = at;
    if (at + kEndSize + comment == zip.size()) {
      found = at;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::size_t end = *found;
  if (u16(zip, end + 4) != 0 || u16(zip, end + 6) != 0) return std::nullopt;  // several disks
  const std::uint16_t onDisk = u16(zip, end + 8);
  Directory directory{.offset = u32(zip, end + 16), .size = u32(zip, end + 12),
                      .entries = u16(zip, end + 10)};
  if (onDisk != directory.entries) return std::nullopt;
  if (directory.entries == 0xFFFF || directory.size == 0xFFFFFFFF ||
      directory.offset == 0xFFFFFFFF) {
    const auto wide = zip64Directory(zip, end);
    if (!wide) return std::nullopt;
    directory = *wide;
  }
  if (directory.offset > end || directory.size > end - directory.offset) return std::nullopt;
  // Each entry takes at least its fixed part.
  if (directory.entries > directory.size / kEntrySize) return std::nullopt;
  return directory;
}

}  // namespace

std::optional<std::vector<std::string>> zipEntryNames(std::string_view zip) {
  // No bytes at all are an empty archive (libzip's reading, which the Linux
  // build has; the package check refuses small files before it asks).
  if (zip.empty()) return std::vector<std::string>{};
  const auto directory = findDirectory(zip);
  if (!directory) return std::nullopt;
  const std::string_view entries =
      zip.substr(static_cast<std::size_t>(directory->offset),
                 static_cast<std::size_t>(directory->size));
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(directory->entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < directory->entries; ++i) {
    if (entries.size() - at < kEntrySize || u32(entries, at) != kEntrySignature) {
      return std::nullopt;
    }
    const std::uint16_t flags = u16(entries, at + 8);
    const std::size_t nameLength = u16(entries, at + 28);
    const std::size_t extraLength = u16(entries, at + 30);
    const std::size_t commentLength = u16(entries, at + 32);
    const std::size_t whole = kEntrySize + nameLength + extraLength + commentLength;
    if (entries.size() - at < whole) return std::nullopt;
    // Sizes and offsets too large for their fields live in the ZIP64 extra
    // field, which must then be there.
    std::size_t zip64Bytes = 0;
    if (u32(entries, at + 24) == 0xFFFFFFFF) zip64Bytes += 8;  // uncompressed size
    if (u32(entries, at + 20) == 0xFFFFFFFF) zip64Bytes += 8;  // compressed size
    if (u32(entries, at + 42) == 0xFFFFFFFF) zip64Bytes += 8;  // local header's offset
    if (u16(entries, at + 34) == 0xFFFF) zip64Bytes += 4;      // disk number
    if (!extraFieldsFit(entries.substr(at + kEntrySize + nameLength, extraLength), zip64Bytes)) {
      return std::nullopt;
    }
    auto text = name(entries.substr(at + kEntrySize, nameLength), (flags & kUtf8NameFlag) != 0);
    if (!text) return std::nullopt;
    names.push_back(std::move(*text));
    at += whole;
  }
  // The entries fill the directory exactly.
  if (at != entries.size()) return std::nullopt;
  return names;
}

}  // namespace platform
