// Which zips are mended, out of which folder, and what becomes of each entry.
#include "roku/package/folder_mending.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace roku {
namespace {

// Each row is the complete list of a zip's entries, because a single entry outside the folder
// turns the answer to none.
TEST(FolderMending, TheFolderIsFoundOnlyWhenItHoldsEverything) {
  struct Case {
    std::string name;
    std::vector<std::string> names;
    std::optional<std::string> folder;
  };
  // In the Finder row the first four names are skipped before any folder is chosen. Without that,
  // "__MACOSX" would be taken as the folder, and "._velvetcast", which has no slash, would count
  // as a file at the top. In the last but one row the only manifest is skipped the same way, so
  // "a" is left without one.
  const std::vector<Case> cases = {
      {"the folder zipped", {"velvetcast/", "velvetcast/manifest", "velvetcast/source/main.brs"}, "velvetcast"},
      {"a code host's archive, no folder entries",
       {"VelvetCast-main/manifest", "VelvetCast-main/source/main.brs"},
       "VelvetCast-main"},
      {"Finder's extras beside it",
       {"__MACOSX/", "__MACOSX/velvetcast/._manifest", "._velvetcast", ".DS_Store", "velvetcast/manifest",
        "velvetcast/.DS_Store", "velvetcast/source/main.brs"},
       "velvetcast"},
      {"right already", {"manifest", "source/main.brs"}, std::nullopt},
      {"two folders at the top", {"a/manifest", "b/manifest"}, std::nullopt},
      {"a second folder without a manifest", {"a/manifest", "b/notes.txt"}, std::nullopt},
      {"a file beside the folder", {"README.md", "a/manifest"}, std::nullopt},
      {"the manifest two folders down", {"a/b/manifest", "a/b/source/main.brs"}, std::nullopt},
      {"no manifest at all", {"a/source/main.brs"}, std::nullopt},
      {"a manifest only among macOS's extras", {"__MACOSX/a/manifest", "a/source/main.brs"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelFolder(c.names), c.folder) << c.name;
  }
}

TEST(FolderMending, EachEntryKeepsWhatFollowsTheFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> mended;
  };
  // With the folder "top", "topper/manifest" starts with the right letters but has "p" where the
  // slash should be. "top/" has nothing after its slash, so it gives no name instead of an empty
  // one. The extras are recognised by their last piece, which is why "top/images/.DS_Store" goes
  // at any depth.
  const std::vector<Case> cases = {
      {"top/manifest", "manifest"},
      {"top/source/", "source/"},
      {"top/source/main.brs", "source/main.brs"},
      {"top/", std::nullopt},
      {"topper/manifest", std::nullopt},
      {"other/manifest", std::nullopt},
      {"__MACOSX/top/._manifest", std::nullopt},
      {"top/.DS_Store", std::nullopt},
      {"top/images/.DS_Store", std::nullopt},
      {"top/._manifest", std::nullopt},  // macOS's copy of the manifest's attributes
      {"top/.hidden/", ".hidden/"},      // a folder is never an AppleDouble file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mendedEntryName(c.name, "top"), c.mended) << c.name;
  }
}

}  // namespace
}  // namespace roku
