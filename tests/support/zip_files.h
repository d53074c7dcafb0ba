// Zip archives for tests, written in memory (with libzip, or on Windows, which
// has no libzip, by a writer of stored entries of its own): a real channel that
// any player takes, and whatever odd archive a test needs to show a fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string name;     // a name ending in "/" is a folder entry
  std::string content;  // stored as it is (not compressed)
};

// The archive of these entries, in this order.
std::string zipArchive(const std::vector<ZipEntry>& entries);

// The entries of a small channel: manifest, source/main.brs and a picture,
// each name under `folder` ("" for the top). Together they make an archive of
// more than 512 bytes.
std::vector<ZipEntry> channelEntries(std::string_view folder = "");

// zipArchive(channelEntries()): a channel that any player installs.
std::string channelZip();

// Zips with the faults that people make, each in one zip.
struct FaultyPackages {
  std::string inFolder;        // the channel inside the folder "velvetcast"
  std::string noManifest;      // "manifest.txt" instead of "manifest"
  std::string noBrightScript;  // "source/main.txt" instead of "source/main.brs"
  std::string cutDirectory;    // the last 30 bytes (of the directory) gone
  std::string tiny;            // a whole channel of under 512 bytes
  // A whole directory, but the second entry's local header is not where it
  // says: only a reader that unzips sees it.
  std::string damaged;
};
FaultyPackages faultyPackages();

}  // namespace testing_support
