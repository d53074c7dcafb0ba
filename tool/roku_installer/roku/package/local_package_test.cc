// A local channel file: read, tested and checked with one set of sentences,
// each naming the file as the user gave it.
#include "roku/package/local_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "roku/roku_exception.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace roku {
namespace {

TEST(LocalPackage, RefusalsNameTheFileAndTheReason) {
  testing_support::TempDir dir;
  const auto faulty = testing_support::faultyPackages();
  struct Case {
    std::string path;
    std::string sentence;
  };
  const std::string missing = dir.path() + "/missing.zip";
  const std::string text = dir.write("notes.zip", "just some text\n");
  const std::string manifestless = dir.write("manifestless.zip", faulty.noManifest);
  const std::vector<Case> cases = {
      {missing, "Could not read " + missing + " (no such file or directory)."},
      {dir.path(), "Could not read " + dir.path() + " (is a directory)."},
      {text, text + " is not a zip file."},
      {manifestless, manifestless + " is not a Roku channel: it has no file named manifest."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      (void)readLocalPackage(c.path);
      ADD_FAILURE() << "expected a refusal";
    } catch (const RokuException& e) {
      EXPECT_EQ(e.message(), c.sentence);
    }
  }
}

TEST(LocalPackage, SourceReadsTheFileAfreshForEachInstall) {
  testing_support::TempDir dir;
  const std::string path = dir.write("channel.zip", testing_support::channelZip());
  const PackageSource source = localPackage(path);
  const ChannelPackage first = platform::run(source({}));
  EXPECT_EQ(first.bytes, testing_support::channelZip());
  EXPECT_EQ(first.name, "channel.zip");
  EXPECT_EQ(first.tag, "your file");

  // Mended, or spoiled, since: the next install sees it.
  dir.write("channel.zip", "not a zip any more");
  EXPECT_THROW(platform::run(source({})), RokuException);
}

}  // namespace
}  // namespace roku
