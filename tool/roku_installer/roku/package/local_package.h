// A channel package that the user holds as a file.
//
// readLocalPackage() reads the file, tests that it is a zip and runs the
// package check, so that both front ends refuse a file with the same
// sentences, each naming the file as the user gave it:
//   - the file cannot be read: "Could not read PATH (REASON)." REASON being
//     the system's own words in lower case ("no such file or directory",
//     "permission denied", "is a directory");
//   - not a zip: "PATH is not a zip file.";
//   - what packageProblem() says of it (roku/package/package_check.h).
// Each failure is a RokuException carrying that sentence.
//
// A zip with everything inside one folder (folder_mending.h) is mended
// first: its entries are written again without the folder's prefix (their
// data copied as it is) to a private temporary file (platform/private_temp.h,
// removed when the program ends), and the package is that file, checked as
// any other, with the note "The zip has everything inside the folder
// FOLDER; sending what is inside it instead." A zip that cannot be rewritten
// so (ZIP64, a damaged directory) is checked as it is, and refused with the
// sentence of the package check.
#pragma once

#include <string>

#include "roku/install_flow.h"
#include "roku/package/release_download.h"

namespace roku {

// The file at `path` as a package named by its last path piece, with the tag
// "your file".
ChannelPackage readLocalPackage(const std::string& path);

// A package source that reads `path` afresh for every install, so that a
// file mended since the last try is the one sent.
PackageSource localPackage(std::string path);

}  // namespace roku
