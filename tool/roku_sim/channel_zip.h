// How the simulated player judges an uploaded channel package, as a player's
// firmware does before it installs anything: it must unzip (an end of central
// directory record, every central directory entry whole, every entry's local
// header where the directory says), hold a file named "manifest" at the top,
// and hold BrightScript ("*.brs") under "source/".
//
// This reader is the player's own: it shares nothing with the installer's
// package check, so that tests see the two disagree when one of them is wrong.
// It reads the directory and the local header signatures only, never the
// contents, so it is quick on large packages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class PackageVerdict {
  good,
  damaged,         // "Unzip failed. Invalid or corrupt zip archive." (also under 512 bytes)
  noManifest,      // "Install Failure: No manifest. Invalid package."
  noBrightScript,  // "Install Failure: No *.brs script files found."
};

PackageVerdict judgePackage(std::string_view zip);

// The player's sentence for a refusal; empty for good.
std::string_view verdictSentence(PackageVerdict verdict);

// The names in the zip's central directory, in order; none when the archive
// cannot be unzipped (see above).
std::optional<std::vector<std::string>> zipEntryNames(std::string_view zip);

}  // namespace sim
