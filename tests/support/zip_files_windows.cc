// zipArchive() without libzip (Debian has no build of it for Windows): every
// entry stored as it is, with its CRC-32, in the layout libzip writes for
// stored entries. A name is marked as UTF-8 (general purpose bit 11) when it
// is UTF-8 and not plain ASCII, as libzip guesses; other names go unmarked.
#include "support/zip_files.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/utf8.h"

namespace testing_support {
namespace {

constexpr std::uint16_t kUtf8Name = 1 << 11;
constexpr std::uint16_t kVersion = 20;  // 2.0: folders
constexpr std::uint32_t kDosFolder = 0x10;

std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::uint16_t flagsFor(const std::string& name) {
  bool ascii = true;
  for (const unsigned char c : name) ascii = ascii && c < 0x80;
  return !ascii && platform::utf8::isValid(name) ? kUtf8Name : 0;
}

std::uint32_t checked32(std::size_t n) {
  if (n > 0xFFFFFFFEu) throw std::runtime_error("zip: too large for a test archive");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::string zipArchive(const std::vector<ZipEntry>& entries) {
  // 1980-01-01 00:00, the earliest time a zip can hold.
  constexpr std::uint16_t kTime = 0, kDate = (0 << 9) | (1 << 5) | 1;
  std::string out, directory;
  for (const ZipEntry& entry : entries) {
    const bool folder = !entry.name.empty() && entry.name.back() == '/';
    const std::string_view content = folder ? std::string_view() : entry.content;
    const std::uint32_t crc = crc32(content);
    const std::uint16_t flags = flagsFor(entry.name);
    const std::uint32_t offset = checked32(out.size());
    const std::uint32_t size = checked32(content.size());
    const std::uint16_t nameLength = static_cast<std::uint16_t>(entry.name.size());

    put32(out, 0x04034b50);
    put16(out, kVersion);
    put16(out, flags);
    put16(out, 0);  // stored
    put16(out, kTime);
    put16(out, kDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, nameLength);
    put16(out, 0);  // no extra field
    out += entry.name;
    out += content;

    put32(directory, 0x02014b50);
    put16(directory, kVersion);  // made by MS-DOS
    put16(directory, kVersion);
    put16(directory, flags);
    put16(directory, 0);
    put16(directory, kTime);
    put16(directory, kDate);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, nameLength);
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, folder ? kDosFolder : 0);
    put32(directory, offset);
    directory += entry.name;
  }
  const std::uint32_t directoryOffset = checked32(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, checked32(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);  // comment
  return out;
}

}  // namespace testing_support
