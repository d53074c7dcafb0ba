// The channel package check: what a Roku would refuse in a zip, found before
// the zip is sent.
//
// A player unpacks the upload and looks for a file named "manifest" at the
// top and BrightScript files (*.brs) under "source/". The check reads only
// the names in the zip's central directory (from memory, or from the file:
// platform/zip_file.h; nothing is unpacked), so its cost is bounded by the
// directory, not by the contents.
//
// Problems, each given as the finished sentence for the user, NAME being the
// name the caller passes (a path, or a release file's name):
//   - not a zip: shorter than 512 bytes (players refuse those as corrupt), or
//     a central directory that cannot be read: "NAME is not a zip file."
//   - the channel sits inside one folder (a zip made of the folder rather than
//     its contents, or a source archive): "NAME has the channel inside the
//     folder \"FOLDER\". Make the zip from the files inside that folder, so
//     that manifest is at the top."
//   - no manifest anywhere: "NAME is not a Roku channel: it has no file named
//     manifest."
//   - a manifest at the top but no *.brs under source/: "NAME is not a Roku
//     channel: it has no BrightScript files in its source folder."
// A zip whose manifests sit in several folders, none at the top, passes: no
// single folder can be named, and the player's own refusal says the rest.
//
// A zip whose directory lists more than kMostEntries entries is refused as
// damaged ("NAME is damaged or incomplete. ..."), its directory never read:
// a channel has hundreds of files, and a forged directory of millions would
// cost seconds and hundreds of megabytes to list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roku/versions/channel_version.h"

namespace roku {

inline constexpr std::size_t kMostEntries = 20000;

// The sentence for the first problem found, or none for a package a player
// would unpack and compile.
std::optional<std::string> packageProblem(std::string_view zip, std::string_view name);

// What the check of a package file found: the sentence of its first problem
// (none when it passes), the entry names (none when the directory was not
// read) and what its manifest says (empty when it has none that can be
// read).
struct PackageCheck {
  std::optional<std::string> problem;
  std::optional<std::vector<std::string>> names;
  ManifestFacts manifest;
};

// packageProblem() of the file at `path`, read from the file (its first
// bytes, its directory and its manifest, nothing else). The file blocks:
// callers run it off the event loop. Fails with platform::FileSystemError
// when the file cannot be read.
PackageCheck checkPackageFile(const std::string& path, std::string_view name);

}  // namespace roku
