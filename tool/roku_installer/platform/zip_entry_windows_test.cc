// The Windows build's reader of one zip entry, run on Linux against zips that
// libzip writes (stored and deflated: fixed and dynamic codes, stored blocks,
// back-references), and against damaged ones.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/zip_entry.h"

namespace platform {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip made by libzip in memory, each entry stored or deflated.
std::string libzipArchive(const Entries& entries, bool deflate) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), file, ZIP_FL_OVERWRITE);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
  }
  zip_close(archive);
  zip_error_fini(&error);
  std::string bytes;
  zip_source_open(source);
  char buffer[4096];
  for (zip_int64_t n; (n = zip_source_read(source, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

std::string randomBytes(std::size_t n) {
  std::mt19937 random(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::string repetitive(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; out.size() < n; ++i) {
    out += "major_version=" + std::to_string(i % 17) + "\nsub Main() ' line " +
           std::to_string(i % 101) + "\n";
  }
  out.resize(n);
  return out;
}

TEST(ZipEntryReader, ReadsWhatLibzipWrote) {
  const Entries entries = {
      {"manifest", "title=VelvetCast\nmajor_version=1\nminor_version=5\nbuild_version=0\n"},
      {"empty", ""},
      {"source/main.brs", repetitive(200000)},
      {"images/noise.bin", randomBytes(70000)},
  };
  for (const bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    const std::string zip = libzipArchive(entries, deflate);
    // Deflated, the repetitive text makes the archive far smaller.
    EXPECT_EQ(zip.size() < 150000, deflate) << zip.size();
    for (const auto& [name, content] : entries) {
      EXPECT_EQ(zipEntry(zip, name, 1 << 20), content) << name;
      if (!content.empty()) {
        EXPECT_EQ(zipEntry(zip, name, content.size() - 1), std::nullopt) << name;
      }
    }
    EXPECT_EQ(zipEntry(zip, "Manifest", 1 << 20), std::nullopt);
  }
}

TEST(ZipEntryReader, DamagedArchivesGiveNone) {
  const std::string text = repetitive(5000);
  const std::string zip = libzipArchive({{"manifest", text}}, true);
  ASSERT_EQ(zipEntry(zip, "manifest", 1 << 20), text);
  // Every byte of the archive changed in turn: never a wrong answer.
  for (std::size_t i = 0; i < zip.size(); ++i) {
    std::string damaged = zip;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    const auto got = zipEntry(damaged, "manifest", 1 << 20);
    if (got) {
      EXPECT_EQ(*got, text) << "byte " << i;
    }
  }
  for (std::size_t cut = 0; cut < zip.size(); cut += 7) {
    const auto got = zipEntry(zip.substr(0, cut), "manifest", 1 << 20);
    EXPECT_EQ(got, std::nullopt) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace platform
