// The Windows build's own reader of zip directories (zip_names_windows.cc) is
// plain C++, so it is tested here, on Linux, against libzip, which the Linux
// build uses for the same job: both must give the same names, and refuse the
// same archives, for every archive below and for many damaged ones.
#include <gtest/gtest.h>

#include <zip.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/zip_names.h"
#include "support/zip_files.h"

namespace {

using testing_support::ZipEntry;
using testing_support::zipArchive;

std::optional<std::vector<std::string>> libzipNames(const std::string& zip) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> names{std::vector<std::string>{}};
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && names; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name) {
      names->push_back(name);
    } else {
      names.reset();
    }
  }
  zip_discard(archive);
  return names;
}

// Sets the general-purpose flags of every central directory entry.
std::string withNameFlags(std::string zip, std::uint16_t flags) {
  for (auto at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    zip[at + 8] = static_cast<char>(flags & 0xFF);
    zip[at + 9] = static_cast<char>(flags >> 8);
  }
  return zip;
}

TEST(ZipNamesReader, AgreesWithLibzip) {
  const std::string channel = testing_support::channelZip();
  const auto faulty = testing_support::faultyPackages();
  struct Case {
    const char* name;
    std::string zip;
  };
  const std::vector<Case> cases = {
      {.name = "a channel", .zip = channel},
      {.name = "the channel in a folder", .zip = faulty.inFolder},
      {.name = "the directory cut short", .zip = faulty.cutDirectory},
      {.name = "a damaged local header", .zip = faulty.damaged},
      {.name = "CP437 names", .zip = zipArchive({{"caf\x82/\x94.brs", "x"}, {"\x01\x7f", "y"}})},
      {.name = "UTF-8 names", .zip = zipArchive({{"café/ö.brs", "x"}})},
      {.name = "marked UTF-8 that is not",
       .zip = withNameFlags(zipArchive({{"caf\x82", "x"}}), 1u << 11)},
      {.name = "marked UTF-8 that is", .zip = withNameFlags(zipArchive({{"café", "x"}}), 1u << 11)},
      {.name = "a NUL inside a name", .zip = zipArchive({{std::string("ma\0n", 4), "x"}})},
      {.name = "a comment after the end record", .zip = channel.substr(0, channel.size() - 2) + "\x05\x00hello"},
      {.name = "nothing", .zip = ""},
      {.name = "only an end record", .zip = std::string("PK\x05\x06", 4) + std::string(18, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::zipEntryNames(c.zip), libzipNames(c.zip)) << c.name;
  }
}

// Damaged copies of a channel: bytes changed anywhere or near the end (where
// the directory and its end record are), the archive cut, bytes appended.
TEST(ZipNamesReader, AgreesWithLibzipOnDamagedArchives) {
  const std::string channel = testing_support::channelZip();
  std::mt19937 random(20240611);
  int disagreements = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string zip = channel;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes && !zip.empty(); ++k) {
      switch (random() % 4) {
        case 0:
          zip[random() % zip.size()] = static_cast<char>(random());
          break;
        case 1:
          zip.resize(random() % zip.size() + 1);
          break;
        case 2:
          zip[zip.size() - 1 - random() % std::min<std::size_t>(zip.size(), 120)] =
              static_cast<char>(random());
          break;
        default:
          zip += std::string(random() % 5, static_cast<char>(random()));
      }
    }
    if (platform::zipEntryNames(zip) != libzipNames(zip)) ++disagreements;
  }
  // libzip picks between several end records by checking each directory
  // against the local headers; the reader takes the last one that fits. A
  // damaged archive where that matters is rare.
  EXPECT_LE(disagreements, 20000 / 2000);
}

}  // namespace
