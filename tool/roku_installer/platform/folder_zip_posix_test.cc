// A folder packed into a zip of stored entries, read back with libzip (which
// checks every entry's checksum as it unpacks): what is packed, under which
// names, what the walk passes over, and the limits.
#include "platform/folder_zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>


#include "platform/errors.h"
#include "support/temp_dir.h"
#include "support/zip_unpack.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Everything but hidden names.
bool notHidden(std::string_view name, bool) {
  const auto slash = name.rfind('/');
  return !name.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('.');
}

TEST(FolderZip, PacksTheKeptFilesUnderTheirPathsAndNoLinks) {
  testing_support::TempDir dir;
  const fs::path root = fs::path(dir.path()) / "channel";
  const fs::path outside = fs::path(dir.path()) / "outside";
  put(root / "manifest", "title=x\n");
  put(root / "source/main.brs", "sub Main()\nend sub\n");
  put(root / "images/caf\xc3\xa9.png", std::string("\x89PNG\0\xff", 6));
  put(root / "empty", "");
  put(root / ".git/config", "secret");
  put(root / "source/.hidden", "no");
  put(outside / "secret.txt", "not the channel's");
  fs::create_symlink(outside / "secret.txt", root / "link.txt");
  fs::create_symlink(outside, root / "linked");
  fs::create_symlink(root / "manifest", root / "inner-link");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

  const std::vector<FolderFile> files = folderFiles(root.string(), notHidden, 100);
  std::vector<std::string> names;
  for (const FolderFile& f : files) names.push_back(f.name);
  // Byte order, forward slashes; hidden ones kept out by `keep`; links (in
  // or out) and the FIFO passed over.
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "images/caf\xc3\xa9.png", "manifest", "source/main.brs"}));

  const auto zip = storedZipOfFiles(root.string(), files, 1 << 20);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->size(), storedZipSize(files));
  EXPECT_EQ(testing_support::unzipAll(*zip, /*storedOnly=*/true), (Entries{{"empty", ""},
                                         {"images/caf\xc3\xa9.png", std::string("\x89PNG\0\xff", 6)},
                                         {"manifest", "title=x\n"},
                                         {"source/main.brs", "sub Main()\nend sub\n"}}));

  // The same folder packs to the same bytes.
  EXPECT_EQ(storedZipOfFiles(root.string(), folderFiles(root.string(), notHidden, 100), 1 << 20), zip);

  // The folder given may itself be a link.
  fs::create_symlink(root, fs::path(dir.path()) / "alias");
  EXPECT_TRUE(isFolder((fs::path(dir.path()) / "alias").string()));
  EXPECT_EQ(folderFiles((fs::path(dir.path()) / "alias").string(), notHidden, 100).size(), files.size());

  EXPECT_TRUE(holdsFile(root.string(), "manifest"));
  EXPECT_FALSE(holdsFile(root.string(), "inner-link"));
  EXPECT_FALSE(holdsFile(root.string(), "images"));
  EXPECT_EQ(subfolders(root.string()), (std::vector<std::string>{".git", "images", "source"}));
  EXPECT_FALSE(isFolder((root / "manifest").string()));
}

TEST(FolderZip, LimitsAndPadding) {
  testing_support::TempDir dir;
  const fs::path root = fs::path(dir.path()) / "many";
  for (int i = 0; i < 5; ++i) put(root / ("f" + std::to_string(i)), std::string(100, 'x'));
  const auto all = [](std::string_view, bool) { return true; };

  // One more than the most asked for says there are more.
  EXPECT_EQ(folderFiles(root.string(), all, 3).size(), 4u);
  const std::vector<FolderFile> files = folderFiles(root.string(), all, 10);
  ASSERT_EQ(files.size(), 5u);

  const std::uint64_t size = storedZipSize(files);
  EXPECT_TRUE(storedZipOfFiles(root.string(), files, size));
  EXPECT_FALSE(storedZipOfFiles(root.string(), files, size - 1));
  // A file grown since the listing counts as it is now.
  put(root / "f0", std::string(200, 'x'));
  EXPECT_FALSE(storedZipOfFiles(root.string(), files, size + 99));

  // Made up to the size asked for with the comment, and still read whole.
  const std::vector<FolderFile> one = {{"f1", 100}};
  const auto padded = storedZipOfFiles(root.string(), one, 1 << 20, 512);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->size(), 512u);
  EXPECT_EQ(testing_support::unzipAll(*padded, /*storedOnly=*/true), (Entries{{"f1", std::string(100, 'x')}}));
}

TEST(FolderZip, FailuresSayWhy) {
  testing_support::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  try {
    (void)folderFiles(missing, notHidden, 10);
    ADD_FAILURE() << "expected a failure";
  } catch (const FileSystemError& e) {
    EXPECT_STREQ(e.what(), "no such file or directory");
  }
  EXPECT_THROW((void)subfolders(missing), FileSystemError);
  EXPECT_THROW((void)storedZipOfFiles(dir.path(), {{"gone", 3}}, 1 << 20), FileSystemError);
}

}  // namespace
}  // namespace platform
