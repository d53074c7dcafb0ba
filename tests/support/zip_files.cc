// The archives' contents, the same on every system; zipArchive() itself is
// zip_files_posix.cc (libzip) or zip_files_windows.cc.
#include "support/zip_files.h"

namespace testing_support {

std::vector<ZipEntry> channelEntries(std::string_view folder) {
  // The slash comes only with a folder: "velvetcast" gives "velvetcast/manifest", while "" gives
  // "manifest" without a leading slash.
  const std::string at = folder.empty() ? std::string() : std::string(folder) + "/";
  return {
      {at + "manifest",
       "title=VelvetCast Test\nmajor_version=1\nminor_version=0\nbuild_version=1\n"
       "ui_resolutions=fhd\n"},
      {at + "source/", ""},
      {at + "source/main.brs",
       "sub Main()\n"
       "    screen = CreateObject(\"roSGScreen\")\n"
       "    port = CreateObject(\"roMessagePort\")\n"
       "    screen.SetMessagePort(port)\n"
       "    scene = screen.CreateScene(\"HomeScene\")\n"
       "    screen.Show()\n"
       "    while true\n"
       "        msg = wait(0, port)\n"
       "        if type(msg) = \"roSGScreenEvent\" and msg.IsScreenClosed() then return\n"
       "    end while\n"
       "end sub\n"},
      {at + "images/icon.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(120, '\x5a')},
  };
}

std::string channelZip() { return zipArchive(channelEntries()); }

// Derives the faults from the good channel. The indexes below rely on the order in
// channelEntries(): 0 is the manifest, 2 is source/main.brs.
FaultyPackages faultyPackages() {
  const std::string good = channelZip();
  auto noManifest = channelEntries();
  noManifest[0].name = "manifest.txt";
  auto noScript = channelEntries();
  noScript[2].name = "source/main.txt";
  std::string damaged = good;
  // The search from offset 4 passes over the first entry's signature at 0 and finds the next one.
  // Two bytes replace two, so all offsets in the directory stay as they were.
  damaged.replace(good.find("PK\x03\x04", 4), 2, "XX");
  return {
      .inFolder = zipArchive(channelEntries("velvetcast")),
      .noManifest = zipArchive(noManifest),
      .noBrightScript = zipArchive(noScript),
      .cutDirectory = good.substr(0, good.size() - 30),
      .tiny = zipArchive({{"manifest", "title=x\n"}, {"source/main.brs", "sub Main()\nend sub\n"}}),
      .damaged = damaged,
  };
}

}  // namespace testing_support
