// Which folder of a channel given as a folder is packed, what is left out of
// it, and how its size is told.
#include "roku/package/folder_packing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace roku {
namespace {

// The function sees only a path and a flag, so no files are needed and each row stands for one
// entry met in the walk.
TEST(FolderPacking, LeavesOutWhatIsNotTheChannel) {
  struct Case {
    std::string name;
    bool isFolder;
    bool packed;
  };
  // In "components/out/Item.xml" the first piece ends the top level, so the "out" after it is an
  // ordinary folder. "zipcodes" and "source/map" pass because the endings looked for include the
  // dot. ".git/config" is refused at its first piece, before its own name is reached.
  const std::vector<Case> cases = {
      {"manifest", false, true},
      {"source/main.brs", false, true},
      {"components", true, true},
      {"images/splash.png", false, true},
      {"fonts/Sans.ttf", false, true},
      // Hidden files and folders, at any depth.
      {".git", true, false},
      {".git/config", false, false},
      {".DS_Store", false, false},
      {"images/.DS_Store", false, false},
      {"source/.vscode", true, false},
      {".env", false, false},
      {"._manifest", false, false},
      // macOS's extras.
      {"__MACOSX", true, false},
      {"images/__MACOSX/x.png", false, false},
      // Earlier zips and source maps.
      {"velvetcast-1.0.1.zip", false, false},
      {"dist/old.zip", false, false},
      {"source/main.brs.map", false, false},
      {"zipcodes", true, true},
      {"images/map.png", false, true},
      {"source/map", false, true},
      // The build folder, only at the top.
      {"out", true, false},
      {"out/channel.zip", false, false},
      {"out/staging/manifest", false, false},
      {"components/out", true, true},
      {"components/out/Item.xml", false, true},
      {"out", false, true},  // a file named so
      {"output", true, true},
  };
  for (const Case& c : cases) {
    // The suffix tells apart the two rows named "out", which expect opposite answers.
    EXPECT_EQ(packedFromFolder(c.name, c.isFolder), c.packed) << c.name << (c.isFolder ? " (folder)" : "");
  }
}

// Both functions get the same input in each row, which shows that they agree: a sub-folder and a
// problem never come together, and both are none only when the manifest is at the top.
TEST(FolderPacking, TheChannelIsTheFolderOrItsOneSubfolderWithAManifest) {
  struct Case {
    std::string name;
    bool manifestAtTop;
    std::vector<std::string> subfoldersWithManifest;
    std::optional<std::string> subfolder;
    std::optional<std::string> problem;
  };
  const std::string none = "The folder ch is not a Roku channel: neither it nor a folder inside it has a file "
                           "named manifest.";
  // With "out" and "velvetcast" the build's copy is dropped before counting, so one candidate is
  // left and it is taken. With "out" alone none is left, and the message is the same as for a
  // folder without any manifest.
  const std::vector<Case> cases = {
      {"the channel's own folder", true, {}, std::nullopt, std::nullopt},
      {"its own folder, an old copy inside", true, {"backup"}, std::nullopt, std::nullopt},
      {"one level down", false, {"velvetcast"}, "velvetcast", std::nullopt},
      {"one level down, the build's copy beside it", false, {"out", "velvetcast"}, "velvetcast", std::nullopt},
      {"one level down, a hidden copy beside it", false, {".old", "velvetcast"}, "velvetcast", std::nullopt},
      {"two channels: neither is taken", false, {"a", "b"}, std::nullopt,
       "The folder ch holds several channels (a, b); give the folder of the one to install."},
      {"no manifest anywhere", false, {}, std::nullopt, none},
      {"only the build's copy", false, {"out"}, std::nullopt, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelSubfolder(c.manifestAtTop, c.subfoldersWithManifest), c.subfolder) << c.name;
    EXPECT_EQ(folderProblem("ch", c.manifestAtTop, c.subfoldersWithManifest), c.problem) << c.name;
  }
}

// The rows sit on both sides of the points where the shown tenth changes.
TEST(FolderPacking, SizesAreToldInTenthsRoundedUp) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // A tenth of a megabyte is 104,857.6 bytes, so 104,857 still reads "0.1" and 104,858 already
  // "0.2". An exact megabyte stays "1.0", and one byte more reads "1.1". Only zero bytes read
  // "0.0".
  const std::vector<Case> cases = {
      {0, "0.0"},
      {1, "0.1"},
      {104857, "0.1"},
      {104858, "0.2"},
      {1 << 20, "1.0"},
      {(1 << 20) + 1, "1.1"},
      {std::uint64_t{64} << 20, "64.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(megabytesText(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(packingSentence("/home/ann/velvetcast", 12, 1 << 20),
            "Packing the folder /home/ann/velvetcast (12 files, 1.0 MB)...");
  // One file takes the singular, and even 5 bytes round up to a tenth.
  EXPECT_EQ(packingSentence("ch", 1, 5), "Packing the folder ch (1 file, 0.1 MB)...");
}

}  // namespace
}  // namespace roku
