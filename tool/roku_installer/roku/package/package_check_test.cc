/*
 * Checks what packageProblem says about zips built in memory, and that checkPackageFile gives the
 * same verdict on a zip on disk around the cap on entries. The archives start from channelEntries,
 * a channel that passes the check; plus and without change that list, and zipArchive turns it into
 * bytes. One table pairs archives with the sentence expected, and separate tests cover the
 * package's name, a folder name that is not UTF-8 and the cap.
 */
#include "roku/package/package_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace roku {
namespace {

using testing_support::channelEntries;
using testing_support::zipArchive;
using testing_support::ZipEntry;

// Works on its own copy, so the caller's list stays as it was; `more` goes after the entries
// already there, in order.
std::vector<ZipEntry> plus(std::vector<ZipEntry> entries, const std::vector<ZipEntry>& more) {
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// Matches the whole name, folder included. A name that is not in the list removes nothing, and the
// case would then test an unchanged channel.
std::vector<ZipEntry> without(std::vector<ZipEntry> entries, const std::string& name) {
  std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
  return entries;
}

// Takes an archive past 512 bytes, below which even a good channel is reported as not a zip. The
// four signature bytes with this padding make 604, so that case is judged by its content and not
// by its length.
const std::string kPadding(600, '#');

// The table fills the fields with designated initializers, which must keep the order of
// declaration here.
struct PackageCase {
  const char* name;
  std::string zip;
  // The sentence, with NAME for the package's name; empty for no problem.
  std::string problem;
};

TEST(PackageProblem, Cases) {
  const std::string good = zipArchive(channelEntries());
  const std::string kNotZip = "NAME is not a zip file.";
  const std::string kDamaged = "NAME is damaged or incomplete. Download or copy it again.";
  const std::string kNoManifest = "NAME is not a Roku channel: it has no file named manifest.";
  const std::string kNoBrightScript =
      "NAME is not a Roku channel: it has no BrightScript files in its source folder.";
  // `folder` is the whole path down to the channel, with no slash at the end: a channel two levels
  // deep is expected as "velvetcast-main/channel", not by its outer folder alone.
  const auto inFolder = [](const std::string& folder) {
    return "NAME has the channel inside the folder \"" + folder +
           "\". Make the zip from the files inside that folder, so that manifest is at the top.";
  };

  // The two truncated archives are cut from `good`. Taking 30 bytes off the end removes more than
  // the 22 bytes of a zip's end record; cutting at "PK\x01\x02", the signature of a central
  // directory header, leaves only the local entries. Both still begin like a zip, so they are
  // expected as damaged and not as something else.
  const std::vector<PackageCase> cases = {
      {.name = "a good channel", .zip = good, .problem = ""},
      {.name = "the zip of the folder instead of its contents",
       .zip = zipArchive(plus({{"velvetcast/", ""}}, channelEntries("velvetcast"))),
       .problem = inFolder("velvetcast")},
      {.name = "a source archive whose channel sits deeper",
       .zip = zipArchive(plus({{"velvetcast-main/README.md", kPadding}},
                              channelEntries("velvetcast-main/channel"))),
       .problem = inFolder("velvetcast-main/channel")},
      {.name = "a folder zipped on a Mac, with its resource forks",
       .zip = zipArchive(plus(channelEntries("velvetcast"),
                              {{"__MACOSX/velvetcast/._manifest", "x"}})),
       .problem = inFolder("velvetcast")},
      {.name = "manifests in two folders name no single folder",
       .zip = zipArchive(plus(channelEntries("one"), channelEntries("two"))),
       .problem = ""},
      {.name = "no manifest anywhere",
       .zip = zipArchive(plus(without(channelEntries(), "manifest"),
                              {{"notes/manifest.txt", kPadding}})),
       .problem = kNoManifest},
      {.name = "no BrightScript in source",
       .zip = zipArchive(plus(without(channelEntries(), "source/main.brs"),
                              {{"source/readme.txt", kPadding}})),
       .problem = kNoBrightScript},
      {.name = "BrightScript outside source does not count",
       .zip = zipArchive(plus(without(channelEntries(), "source/main.brs"),
                              {{"main.brs", kPadding}, {"components/Home.brs", "sub x()"}})),
       .problem = kNoBrightScript},
      {.name = "BrightScript deeper in source, its extension in capitals",
       .zip = zipArchive(plus(without(channelEntries(), "source/main.brs"),
                              {{"source/lib/Main.BRS", kPadding}})),
       .problem = ""},
      {.name = "a central directory cut short", .zip = good.substr(0, good.size() - 30),
       .problem = kDamaged},
      {.name = "only the local headers", .zip = good.substr(0, good.find("PK\x01\x02")),
       .problem = kDamaged},
      {.name = "a good channel under 512 bytes",
       .zip = zipArchive({{"manifest", "title=x\n"}, {"source/main.brs", "sub Main()\nend sub\n"}}),
       .problem = kNotZip},
      {.name = "the zip signature and then no archive",
       .zip = std::string("PK\x03\x04", 4) + kPadding, .problem = kDamaged},
      {.name = "PK and then anything else", .zip = "PK" + kPadding, .problem = kNotZip},
      {.name = "nothing at all", .zip = "", .problem = kNotZip},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No problem becomes an empty string here, to match the table's empty `problem`.
    const auto problem = packageProblem(c.zip, "NAME");
    EXPECT_EQ(problem.value_or(""), c.problem);
  }
}

TEST(PackageProblem, NamesThePackageAsGiven) {
  EXPECT_EQ(packageProblem("", "dir/my channel.zip"), "dir/my channel.zip is not a zip file.");
}

// A folder name that is not UTF-8 (and not marked as UTF-8) is read as CP437,
// so the sentence stays valid text.
TEST(PackageProblem, FolderNameIsAlwaysText) {
  // The byte 0x82 can only continue a character in UTF-8, so after a plain "n" it makes the name
  // invalid. The escape ends at "l" because that is no hex digit; a letter from a to f there would
  // be read as part of it.
  const std::string folder = "chann\x82l";  // é in CP437
  const auto problem = packageProblem(zipArchive(channelEntries(folder)), "p.zip");
  // Stops the test when there is no sentence, since the next lines dereference it.
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("\"chann"), std::string::npos) << *problem;
  EXPECT_TRUE(platform::utf8::isValid(*problem)) << *problem;
}


// A channel has hundreds of entries: past 20,000 a zip is refused as damaged,
// from memory and from its file alike, its directory not listed.
TEST(PackageProblem, MoreThanTwentyThousandEntriesAreDamaged) {
  struct Case {
    const char* what;
    std::size_t fillers;  // entries besides the channel's own
    bool refused;
  };
  // The channel's own entries count towards the cap, so they are taken off the fillers: with 5 of
  // its own and a cap of 20,000, 19,995 fillers reach it exactly and 19,996 go one past.
  const std::size_t own = testing_support::channelEntries().size();
  const std::vector<Case> cases = {
      {.what = "exactly the cap", .fillers = kMostEntries - own, .refused = false},
      {.what = "one past it", .fillers = kMostEntries - own + 1, .refused = true},
  };
  const testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = testing_support::channelEntries();
    // The index gives each filler a name of its own, and empty contents keep an archive of this
    // many entries small.
    for (std::size_t i = 0; i < c.fillers; ++i) entries.push_back({"images/" + std::to_string(i), ""});
    const std::string zip = testing_support::zipArchive(entries);
    const std::optional<std::string> damaged =
        c.refused ? std::optional<std::string>("big.zip is damaged or incomplete. Download or copy it again.")
                  : std::nullopt;
    // Compares the optionals themselves, so the accepted case needs no problem at all, not just an
    // empty sentence.
    EXPECT_EQ(packageProblem(zip, "big.zip"), damaged);
    const PackageCheck check = checkPackageFile(dir.write("big.zip", zip), "big.zip");
    EXPECT_EQ(check.problem, damaged);
    // The names are there exactly when the zip is accepted, which shows that a refused directory
    // is not handed on.
    EXPECT_EQ(check.names.has_value(), !c.refused);
    if (!c.refused) {
      EXPECT_EQ(check.manifest.title, "VelvetCast Test");
    }
  }
}

}  // namespace
}  // namespace roku
