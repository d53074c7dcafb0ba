// Rewriting a zip with entries renamed or left out, read back with libzip
// (which checks every entry's checksum as it unpacks): the zips are made the
// ways zip tools make them, compressed, with data descriptors, with Info-ZIP's
// Unicode path field.
#include "platform/zip_rename.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zip.h>

#include "support/zip_files.h"
#include "support/zip_unpack.h"

namespace platform {
namespace {

using Entries = std::map<std::string, std::string>;

// The archive of `entries` with every file deflated, as libzip writes it.
std::string deflatedZip(const Entries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  // zip_close gives up the archive's hold on the buffer; this extra reference keeps the written
  // bytes readable until zip_source_free.
  zip_source_keep(buffer);
  for (const auto& [name, content] : entries) {
    // The final 0 leaves the content's memory with the caller. libzip reads it only in zip_close,
    // so `entries` must live until then.
    zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // Compression and writing happen here; before this call the buffer holds no archive.
  zip_close(archive);
  std::string bytes;
  zip_source_open(buffer);
  // Seeking to the end and asking for the position gives the size to read.
  zip_source_seek(buffer, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::uint32_t crc32(const std::string& bytes) {
  // Works bit by bit, without a table: each set low bit folds in the reflected polynomial.
  // Starting from all ones and inverting at the end gives 0 for empty input.
  std::uint32_t crc = 0xffffffff;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  return ~crc;
}

void put(std::string& out, std::uint32_t v, int bytes) {
  // Lowest byte first, as zip stores numbers: 0x7075 in two bytes becomes 75 70. `bytes` may be at
  // most 4, the width of `v`.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

// Stored entries written as a streaming writer does (macOS's Archive Utility
// among them): sizes and checksum left out of the local header and given in a
// data descriptor after the data; each entry carries a Unicode path field
// naming it as `unicodeName` does.
std::string streamedZip(const std::vector<std::pair<std::string, std::string>>& entries,
                        const std::string& unicodePrefix) {
  std::string out, directory;
  for (const auto& [name, content] : entries) {
    // The prefix makes the field's name differ from the stored one. With "elsewhere/", code that
    // passed this name to withoutTop would lose the entry, so the test shows that the stored name
    // is used.
    const std::string unicodeName = unicodePrefix + name;
    std::string extra;
    put(extra, 0x7075, 2);
    // The 5 counts the version byte and the 4-byte checksum before the name. For
    // "elsewhere/top/manifest", 22 bytes, the size is 27 and the whole field 31.
    put(extra, static_cast<std::uint32_t>(5 + unicodeName.size()), 2);
    put(extra, 1, 1);
    // The checksum is of the stored name, which lets a reader tell whether the field still belongs
    // to it.
    put(extra, crc32(name), 4);
    extra += unicodeName;
    const auto at = static_cast<std::uint32_t>(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    // Bit 3 announces the data descriptor; renameZipEntries must clear it, since it copies the
    // data without the descriptor.
    put(out, 1u << 3, 2);
    put(out, 0, 2);  // stored
    put(out, 0, 4);  // time, date
    // Checksum, packed size and size are zero here, so a rewrite that trusted this header would
    // copy no data.
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(name.size()), 2);
    put(out, static_cast<std::uint32_t>(extra.size()), 2);
    out += name + extra + content;
    // The descriptor: a signature, then the three values the local header left out. They stand
    // between this entry's data and the next header.
    put(out, 0x08074b50, 4);
    put(out, crc32(content), 4);
    put(out, static_cast<std::uint32_t>(content.size()), 4);
    put(out, static_cast<std::uint32_t>(content.size()), 4);

    put(directory, 0x02014b50, 4);
    put(directory, 0x031e, 2);
    put(directory, 20, 2);
    put(directory, 1u << 3, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    // The directory has the real checksum and sizes, the only place before the data is read where
    // renameZipEntries can find them.
    put(directory, crc32(content), 4);
    put(directory, static_cast<std::uint32_t>(content.size()), 4);
    put(directory, static_cast<std::uint32_t>(content.size()), 4);
    put(directory, static_cast<std::uint32_t>(name.size()), 2);
    put(directory, static_cast<std::uint32_t>(extra.size()), 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, at, 4);
    directory += name + extra;
  }
  const auto directoryAt = static_cast<std::uint32_t>(out.size());
  out += directory;
  put(out, 0x06054b50, 4);
  // Two 16-bit disk numbers written as one zero.
  put(out, 0, 4);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  put(out, static_cast<std::uint32_t>(directory.size()), 4);
  put(out, directoryAt, 4);
  put(out, 0, 2);
  return out;
}

// Strips "top/" and leaves out anything else.
std::optional<std::string> withoutTop(std::string_view name) {
  // "top/" itself is left out because stripping it would leave an empty name; "top/source/"
  // becomes "source/".
  if (!name.starts_with("top/") || name == "top/") return std::nullopt;
  return std::string(name.substr(4));
}

TEST(RenameZipEntries, KeepsEachEntrysBytesUnderItsNewName) {
  // A long run of one letter deflates to far fewer bytes than 3000, so mixing up the packed and
  // unpacked sizes would show.
  const std::string big(3000, 'a');
  struct Case {
    std::string name;
    std::string zip;
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"stored, as the tests' writer makes them",
       testing_support::zipArchive({{"top/", ""},
                                    {"top/manifest", "title=V\n"},
                                    {"top/source/", ""},
                                    {"top/source/main.brs", "sub Main()\nend sub\n"},
                                    {"__MACOSX/top/._manifest", "junk"}}),
       {{"manifest", "title=V\n"}, {"source/", ""}, {"source/main.brs", "sub Main()\nend sub\n"}}},
      {"deflated",
       deflatedZip({{"top/manifest", "title=V\n" + big}, {"top/images/a.png", big + "b"}, {"other", "x"}}),
       {{"manifest", "title=V\n" + big}, {"images/a.png", big + "b"}}},
      {"data descriptors and Unicode path fields",
       streamedZip({{"top/manifest", "title=V\n"}, {"top/source/main.brs", "sub Main()\nend sub\n"}},
                   "elsewhere/"),
       {{"manifest", "title=V\n"}, {"source/main.brs", "sub Main()\nend sub\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Proves that the input can be read, so a later failure points to the rewrite.
    ASSERT_TRUE(testing_support::unzipAll(c.zip)) << "the case's own zip";
    const auto renamed = renameZipEntries(c.zip, withoutTop);
    ASSERT_TRUE(renamed);
    // Comparing the whole result catches entries that should have been left out as well as missing
    // or altered ones.
    EXPECT_EQ(testing_support::unzipAll(*renamed), c.expected);
  }
}

TEST(RenameZipEntries, RefusesWhatItCannotCopy) {
  const std::string zip = testing_support::zipArchive({{"top/manifest", "title=V\n"}});
  std::string badOffset = zip;
  // The first directory record's local header offset, pointing past the data.
  const std::size_t directoryAt = static_cast<unsigned char>(zip[zip.size() - 6]) |
                                  static_cast<unsigned char>(zip[zip.size() - 5]) << 8;
  // Byte 42 of a directory record is the low byte of the local header's offset. The record is
  // found through the last 22 bytes, where the directory's offset starts at byte 16, so 6 from the
  // end; two of its bytes suffice for an archive this small.
  badOffset[directoryAt + 42] = '\x7f';
  struct Case {
    std::string name;
    std::string zip;
  };
  // The first has 8 bytes, fewer than an end record's 22. The second loses the last 10 bytes of
  // its end record, so no complete record fits after the signature.
  const std::vector<Case> cases = {
      {"not a zip", "manifest"},
      {"cut short", zip.substr(0, zip.size() - 10)},
      {"an entry's data outside the archive", badOffset},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renameZipEntries(c.zip, withoutTop), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace platform
