/*
 * Checks zipEntry against one small zip built in memory, through a table of cases that each name a
 * zip, an entry, a limit and the expected bytes or none.
 */
#include "platform/zip_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/zip_files.h"

namespace platform {
namespace {

TEST(ZipEntry, OneEntryWithinItsLimit) {
  const std::string zip = testing_support::zipArchive(
      {{"manifest", "title=V\nmajor_version=1\n"},
       {"source/", ""},
       {"source/manifest", "not this one"},
       {"big", std::string(100, 'x')}});
  struct Case {
    std::string name;
    std::string zip;
    std::string entry;
    std::size_t limit;
    std::optional<std::string> expected;
  };
  // The limit is inclusive: 100 bytes pass at 100 and fail at 99. Names match by case and by whole
  // path. An end record without a comment takes 22 bytes, so cutting 30 removes it.
  const std::vector<Case> cases = {
      {"the top manifest", zip, "manifest", 64, "title=V\nmajor_version=1\n"},
      {"a nested one by its whole name", zip, "source/manifest", 64, "not this one"},
      {"exactly the limit", zip, "big", 100, std::string(100, 'x')},
      {"over the limit", zip, "big", 99, std::nullopt},
      {"no such entry", zip, "Manifest", 64, std::nullopt},
      {"not a zip", "manifest=1", "manifest", 64, std::nullopt},
      {"cut short", zip.substr(0, zip.size() - 30), "manifest", 64, std::nullopt},
      {"empty", "", "manifest", 64, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zipEntry(c.zip, c.entry, c.limit), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform
