// The records of a zip archive (local header, central directory record, end
// record) read from and written to bytes, and the CRC-32 that zips use: the
// one form of them for the writers of zips (zip_rename.cc, folder_zip.cc) and
// the Windows build's reader of entries (zip_entry_windows.cc). No ZIP64:
// the callers refuse what needs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::zip_records {

inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kLocalSize = 30;

inline std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::uint32_t get32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8 & 0xff));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The CRC-32 of zip entries (the reflected polynomial 0xedb88320).
inline std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (const char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xffu] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// What a local header and a central directory record say of an entry, other
// than its name, extra fields and comment.
struct EntryFields {
  std::uint16_t madeBy = 20;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t size = 0;
  std::uint16_t diskStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
};

// The fields of the central directory record at `at` (the caller has
// checked that the record's fixed part lies within `zip`).
inline EntryFields centralFields(std::string_view zip, std::size_t at) {
  EntryFields f;
  f.madeBy = get16(zip, at + 4);
  f.versionNeeded = get16(zip, at + 6);
  f.flags = get16(zip, at + 8);
  f.method = get16(zip, at + 10);
  f.time = get16(zip, at + 12);
  f.date = get16(zip, at + 14);
  f.crc = get32(zip, at + 16);
  f.packedSize = get32(zip, at + 20);
  f.size = get32(zip, at + 24);
  f.diskStart = get16(zip, at + 34);
  f.internalAttributes = get16(zip, at + 36);
  f.externalAttributes = get32(zip, at + 38);
  return f;
}

// The fields that a local header and a central directory record share, in
// the order both hold them: from the version needed to the extra fields'
// length. The lengths of names, extra fields and comments must fit in 16
// bits: the callers check.
inline void appendSharedFields(std::string& out, const EntryFields& f, std::string_view name,
                               std::string_view extra) {
  put16(out, f.versionNeeded);
  put16(out, f.flags);
  put16(out, f.method);
  put16(out, f.time);
  put16(out, f.date);
  put32(out, f.crc);
  put32(out, f.packedSize);
  put32(out, f.size);
  put16(out, static_cast<std::uint32_t>(name.size()));
  put16(out, static_cast<std::uint32_t>(extra.size()));
}

inline void appendLocalHeader(std::string& out, const EntryFields& f, std::string_view name,
                              std::string_view extra) {
  put32(out, kLocalSignature);
  appendSharedFields(out, f, name, extra);
  out.append(name);
  out.append(extra);
}

inline void appendCentralRecord(std::string& out, const EntryFields& f, std::string_view name,
                                std::string_view extra, std::string_view comment, std::uint32_t localAt) {
  put32(out, kCentralSignature);
  put16(out, f.madeBy);
  appendSharedFields(out, f, name, extra);
  put16(out, static_cast<std::uint32_t>(comment.size()));
  put16(out, f.diskStart);
  put16(out, f.internalAttributes);
  put32(out, f.externalAttributes);
  put32(out, localAt);
  out.append(name);
  out.append(extra);
  out.append(comment);
}

// The end record of a one-disk archive (the comment at most 65,535 bytes).
inline void appendEndRecord(std::string& out, std::uint16_t count, std::uint32_t directorySize,
                            std::uint32_t directoryAt, std::string_view comment = {}) {
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, directorySize);
  put32(out, directoryAt);
  put16(out, static_cast<std::uint32_t>(comment.size()));
  out.append(comment);
}

}  // namespace platform::zip_records
