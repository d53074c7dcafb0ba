#include "roku_sim/channel_zip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zip_files.h"

namespace sim {
namespace {

using testing_support::channelEntries;
using testing_support::zipArchive;
using testing_support::ZipEntry;

std::vector<ZipEntry> with(std::vector<ZipEntry> entries, const std::vector<ZipEntry>& more,
                           const std::string& dropped = "") {
  std::erase_if(entries, [&](const ZipEntry& e) { return e.name == dropped; });
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

struct JudgeCase {
  const char* name;
  std::string zip;
  PackageVerdict verdict;
};

TEST(JudgePackage, Cases) {
  const std::string good = zipArchive(channelEntries());
  const std::string padding(600, '#');
  std::string spoiledLocalHeader = good;
  spoiledLocalHeader.replace(good.find("PK\x03\x04", 30), 2, "XX");
  std::string withComment = good;
  withComment.replace(withComment.size() - 2, 2, std::string("\x05\x00", 2));
  withComment += "hello";

  const std::vector<JudgeCase> cases = {
      {.name = "a channel", .zip = good, .verdict = PackageVerdict::good},
      {.name = "a channel with an archive comment", .zip = withComment,
       .verdict = PackageVerdict::good},
      {.name = "the channel inside a folder", .zip = zipArchive(channelEntries("velvetcast")),
       .verdict = PackageVerdict::noManifest},
      {.name = "no BrightScript",
       .zip = zipArchive(with(channelEntries(), {{"source/notes.txt", padding}}, "source/main.brs")),
       .verdict = PackageVerdict::noBrightScript},
      {.name = "BrightScript outside source",
       .zip = zipArchive(with(channelEntries(), {{"main.brs", padding}}, "source/main.brs")),
       .verdict = PackageVerdict::noBrightScript},
      {.name = "a central directory cut short", .zip = good.substr(0, good.size() - 40),
       .verdict = PackageVerdict::damaged},
      {.name = "a local header that is not where the directory says", .zip = spoiledLocalHeader,
       .verdict = PackageVerdict::damaged},
      {.name = "under 512 bytes",
       .zip = zipArchive({{"manifest", "title=x\n"}, {"source/main.brs", "sub Main()\nend sub\n"}}),
       .verdict = PackageVerdict::damaged},
      {.name = "random bytes after the signature", .zip = "PK\x03\x04" + padding,
       .verdict = PackageVerdict::damaged},
  };
  for (const JudgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgePackage(c.zip), c.verdict);
  }
}

TEST(JudgePackage, NamesComeInDirectoryOrder) {
  const auto names = zipEntryNames(zipArchive(channelEntries("a")));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"a/manifest", "a/source/", "a/source/main.brs",
                                              "a/images/icon.png"}));
}

// Counts and offsets that point outside the file never read outside it.
TEST(JudgePackage, LyingDirectoryIsDamaged) {
  const std::string good = zipArchive(channelEntries());
  const std::size_t end = good.size() - 22;
  struct Lie {
    const char* name;
    std::size_t at;
    std::string bytes;
  };
  const std::vector<Lie> lies = {
      {.name = "more entries than fit", .at = end + 10, .bytes = std::string("\xff\x00", 2)},
      {.name = "a directory past the end", .at = end + 16, .bytes = "\xff\xff\xff\x7f"},
      {.name = "a directory larger than the file", .at = end + 12, .bytes = "\xff\xff\xff\x7f"},
      {.name = "zip64 markers without the zip64 records", .at = end + 16, .bytes = "\xff\xff\xff\xff"},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.name);
    std::string zip = good;
    zip.replace(lie.at, lie.bytes.size(), lie.bytes);
    EXPECT_EQ(judgePackage(zip), PackageVerdict::damaged);
  }
}

}  // namespace
}  // namespace sim
