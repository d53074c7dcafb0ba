// A local channel file: read, tested and checked with one set of sentences,
// each naming the file as the user gave it.
#include "roku/package/local_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/zip_entry.h"
#include "platform/zip_names.h"
#include "roku/package/testing_package.h"
#include "roku/roku_exception.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace roku {
namespace {

// Each path fails at a different point of readLocalPackage(): opening the file, looking for a
// manifest in a folder, testing the first bytes, and the package check. All of them must surface
// as RokuException; a platform::FileSystemError that got through would not be caught below and
// would fail the test.
TEST(LocalPackage, RefusalsNameTheFileAndTheReason) {
  testing_support::TempDir dir;
  const auto faulty = testing_support::faultyPackages();
  struct Case {
    std::string path;
    std::string sentence;
  };
  const std::string missing = dir.path() + "/missing.zip";
  // The name ends in .zip, but readZip() hands only the first four bytes (here "just") and the
  // size to its zip test, so the name plays no part.
  const std::string text = dir.write("notes.zip", "just some text\n");
  // This one has to pass the zip test and hold at least 512 bytes: below that checkPackageFile()
  // lists no names, and the sentence would be "is not a zip file." instead.
  const std::string manifestless = dir.write("manifestless.zip", faulty.noManifest);
  const std::vector<Case> cases = {
      {missing, "Could not read " + missing + " (no such file or directory)."},
      {dir.path(), "The folder " + dir.path() +
                       " is not a Roku channel: neither it nor a folder inside it has a file named manifest."},
      {text, text + " is not a zip file."},
      {manifestless, manifestless + " is not a Roku channel: it has no file named manifest."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      (void)readLocalPackage(c.path);
      // Reached only when nothing was thrown. ADD_FAILURE() does not end the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "expected a refusal";
    } catch (const RokuException& e) {
      EXPECT_EQ(e.message(), c.sentence);
    }
  }
}

// The source keeps only the path, and each call starts a new read, so one source object serves
// both installs here and must give different results.
TEST(LocalPackage, SourceReadsTheFileAfreshForEachInstall) {
  testing_support::TempDir dir;
  const std::string path = dir.write("channel.zip", testing_support::channelZip());
  const PackageSource source = localPackage(path);
  const ChannelPackage first = platform::run(source({}));
  // A zip that needs no mending is referenced where it lies, not copied, so this comparison has to
  // come before channel.zip is overwritten below.
  EXPECT_EQ(platform::readFile(first.file.path()), testing_support::channelZip());
  EXPECT_EQ(first.name, "channel.zip");
  EXPECT_EQ(first.tag, "your file");

  // Mended, or spoiled, since: the next install sees it.
  dir.write("channel.zip", "not a zip any more");
  // The refusal is thrown inside readOffLoop(), away from the loop's thread, and must still come
  // out of platform::run() as a RokuException.
  EXPECT_THROW(platform::run(source({})), RokuException);
}


// Zips made the ways people make them: the folder zipped, a code host's
// archive, Finder's "Compress" with its extras beside the folder.
TEST(LocalPackage, AChannelInsideOneFolderIsSentFromInsideIt) {
  testing_support::TempDir dir;
  const auto inside = [](std::string_view folder) { return testing_support::channelEntries(folder); };
  // Both lists are taken by value, so the entries can be appended to and returned without touching
  // the caller's.
  const auto with = [](std::vector<testing_support::ZipEntry> entries,
                       std::vector<testing_support::ZipEntry> more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
  };
  struct Case {
    std::string name;
    std::vector<testing_support::ZipEntry> entries;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"the folder zipped", with({{"velvetcast/", ""}}, inside("velvetcast")), "velvetcast"},
      {"a code host's archive", inside("VelvetCast-main"), "VelvetCast-main"},
      {"Finder's zip",
       with(inside("VelvetCast"), {{"__MACOSX/", ""},
                                   {"__MACOSX/VelvetCast/._manifest", "attributes"},
                                   {"._VelvetCast", "attributes"},
                                   {"VelvetCast/.DS_Store", "finder"}}),
       "VelvetCast"},
  };
  // Kept in archive order and not sorted: mending renames the entries in place, so the result must
  // list them in this order, with the folder's own entry and Finder's extras gone.
  std::vector<std::string> expectedNames;
  for (const auto& entry : testing_support::channelEntries()) expectedNames.push_back(entry.name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("channel.zip", testing_support::zipArchive(c.entries));
    const ChannelPackage package = platform::run(localPackage(path)({}));
    EXPECT_EQ(package.note, "The zip has everything inside the folder " + c.folder +
                                "; sending what is inside it instead.");
    // The package is now a private file with a name of its own; the name shown still comes from
    // the path the user gave.
    EXPECT_EQ(package.name, "channel.zip");
    EXPECT_EQ(platform::zipEntryNames(platform::readFile(package.file.path())), expectedNames);
    for (const auto& entry : testing_support::channelEntries()) {
      EXPECT_EQ(platform::zipEntry(platform::readFile(package.file.path()), entry.name, 1 << 20), entry.content) << entry.name;
    }
  }

  // Nothing to mend: sent as it is, without a note.
  const std::string right = dir.write("right.zip", testing_support::channelZip());
  // Called directly, without platform::run(): readLocalPackage() blocks and needs no event loop
  // when no sentence has to be posted.
  const ChannelPackage package = readLocalPackage(right);
  EXPECT_EQ(platform::readFile(package.file.path()), testing_support::channelZip());
  EXPECT_EQ(package.note, std::nullopt);
}

// In both zips manifestFolders() finds exactly one folder, so problemOf() can name it; with
// several such folders it would report no problem at all.
TEST(LocalPackage, ZipsThatCannotBeMendedKeepTheCheckSentence) {
  testing_support::TempDir dir;
  auto twoFolders = testing_support::channelEntries("velvetcast");
  // Without this entry the zip would be mended like those in the test above. It adds a second top
  // folder but no second manifest, so the sentence still names velvetcast.
  twoFolders.push_back({"notes/todo.txt", "mend the zip"});
  // Everything is inside "outer", but taking that away would leave inner/manifest, still not at
  // the top. The sentence names the whole path before the last slash of outer/inner/manifest.
  auto deeper = testing_support::channelEntries("outer/inner");
  struct Case {
    std::string name;
    std::vector<testing_support::ZipEntry> entries;
    std::string sentence;  // after the path
  };
  const std::vector<Case> cases = {
      {"two folders at the top", twoFolders,
       " has the channel inside the folder \"velvetcast\". Make the zip from the files inside that "
       "folder, so that manifest is at the top."},
      {"the channel two folders down", deeper,
       " has the channel inside the folder \"outer/inner\". Make the zip from the files inside that "
       "folder, so that manifest is at the top."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("channel.zip", testing_support::zipArchive(c.entries));
    try {
      (void)readLocalPackage(path);
      ADD_FAILURE() << "expected a refusal";
    } catch (const RokuException& e) {
      EXPECT_EQ(e.message(), path + c.sentence);
    }
  }
}

// A channel given as a folder: packed from the folder holding manifest, told
// before the packing with the count and size, checked as any zip; refused
// past the limits without reading the files.
TEST(LocalPackage, AFolderIsPackedFromWhereItsManifestIs) {
  namespace fs = std::filesystem;
  testing_support::TempDir dir;
  const auto put = [](const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before anything is packed.
    std::ofstream(path, std::ios::binary) << content;
  };
  const fs::path project = fs::path(dir.path()) / "project";
  for (const auto& entry : testing_support::channelEntries("project/velvetcast")) {
    if (!entry.name.ends_with('/')) put(fs::path(dir.path()) / entry.name, entry.content);
  }
  // This file and the next two lie inside the channel's folder but must be left out of the zip;
  // expectedNames holds none of them, and the told count stays at 3.
  put(project / "velvetcast/.git/HEAD", "ref: refs/heads/main\n");
  put(project / "velvetcast/out/velvetcast.zip", "an older build");
  put(project / "velvetcast/source/main.brs.map", "{}");
  put(project / "README.md", "not packed: beside the channel's folder");
  std::vector<std::string> expectedNames;
  for (const auto& entry : testing_support::channelEntries()) {
    // Packing lists files only, so the folder entries of the sample zip have no counterpart in a
    // packed one.
    if (!entry.name.ends_with('/')) expectedNames.push_back(entry.name);
  }
  // Unlike in the mending test, the order of the sample archive does not matter here: a packed
  // folder's entries are expected in sorted order.
  std::sort(expectedNames.begin(), expectedNames.end());

  struct Case {
    std::string name;
    std::string path;
    std::string folder;  // as told
  };
  const std::vector<Case> cases = {
      {"the channel's folder", (project / "velvetcast").string(), (project / "velvetcast").string()},
      {"its project folder", project.string() + "/", project.string() + "/velvetcast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> told;
    // The callback holds `told` by reference and runs on the loop's thread, where localPackage()
    // posts the sentence, so the vector has to outlive the run.
    const ChannelPackage package =
        platform::run(localPackage(c.path, [&](const std::string& s) { told.push_back(s); })({}));
    EXPECT_EQ(platform::zipEntryNames(platform::readFile(package.file.path())), expectedNames);
    for (const auto& entry : testing_support::channelEntries()) {
      if (entry.name.ends_with('/')) continue;
      EXPECT_EQ(platform::zipEntry(platform::readFile(package.file.path()), entry.name, 1 << 20), entry.content) << entry.name;
    }
    // Comparing the whole vector also checks that the sentence is told once. For the project
    // folder it names the sub-folder packed; inside() adds no second slash to a path that already
    // ends in one.
    EXPECT_EQ(told, std::vector<std::string>{"Packing the folder " + c.folder + " (3 files, 0.1 MB)..."});
    EXPECT_EQ(package.tag, "your folder");
    EXPECT_EQ(package.note, std::nullopt);
  }
  // The name is the last piece of the path as given, not of the folder packed: "project/" would
  // give "project", even though velvetcast is what goes into the zip.
  EXPECT_EQ(readLocalPackage((project / "velvetcast").string()).name, "velvetcast");

  // Past the limits: refused before a file is read (the large file is sparse).
  const fs::path large = fs::path(dir.path()) / "large";
  put(large / "manifest", "title=x\n");
  put(large / "video.mp4", "");
  // The video alone is 64 * 1,048,576 = 67,108,864 bytes; the 8 bytes of manifest and the zip's
  // own records take the packed size over 64 MB.
  fs::resize_file(large / "video.mp4", std::uint64_t{64} << 20);
  const fs::path many = fs::path(dir.path()) / "many";
  put(many / "manifest", "title=x\n");
  // With manifest this makes 20,001 files, one more than may be packed. Each stream closes at
  // once, so the files are never all open together.
  for (int i = 0; i < 20000; ++i) std::ofstream(many / ("f" + std::to_string(i)));
  // No manifest at the top and one in each of two sub-folders: there is no single folder to pack,
  // so both are named.
  const fs::path two = fs::path(dir.path()) / "two";
  put(two / "a/manifest", "title=a\n");
  put(two / "b/manifest", "title=b\n");
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {large.string(), "The folder " + large.string() +
                           " comes to more than 64 MB packed, far more than a channel; give the channel's own "
                           "folder, the one that holds manifest."},
      {many.string(), "The folder " + many.string() +
                          " has more than 20,000 files to pack, far more than a channel; give the channel's own "
                          "folder, the one that holds manifest."},
      {two.string(), "The folder " + two.string() +
                         " holds several channels (a, b); give the folder of the one to install."},
  };
  for (const auto& [path, sentence] : refusals) {
    SCOPED_TRACE(path);
    bool told = false;
    try {
      (void)readLocalPackage(path, [&](const std::string&) { told = true; });
      ADD_FAILURE() << "expected a refusal";
    } catch (const RokuException& e) {
      EXPECT_EQ(e.message(), sentence);
    }
    // packedFolder() tells its sentence only after the manifest, file count and size tests, so a
    // refusal by one of them must leave nothing told.
    EXPECT_FALSE(told);
  }
}

}  // namespace
}  // namespace roku
