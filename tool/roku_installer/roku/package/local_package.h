// A channel package that the user holds as a file.
//
// readLocalPackage() opens the file, tests that it is a zip and runs the
// package check on it where it lies (nothing is read whole, and nothing is
// written beside it: a file on a read-only folder is fine); the package is
// that file, of the size the check found (package_file.h). The check
// blocks: the package sources below run it off the event loop's thread,
// and tell their sentences back on the loop's. Both front ends refuse a
// file with the same sentences, each naming the file as the user gave it:
//   - the file cannot be read: "Could not read PATH (REASON)." REASON being
//     the system's own words in lower case ("no such file or directory",
//     "permission denied");
//   - not a zip: "PATH is not a zip file.";
//   - what packageProblem() says of it (roku/package/package_check.h).
// Each failure is a RokuException carrying that sentence.
//
// A zip with everything inside one folder (folder_mending.h) is mended
// first: its entries are written again without the folder's prefix (their
// data copied as it is) to a private temporary file (platform/private_temp.h,
// removed when the package's last copy goes, or when the program ends), and
// the package is that file, checked as
// any other, with the note "The zip has everything inside the folder
// FOLDER; sending what is inside it instead." A zip that cannot be rewritten
// so (ZIP64, a damaged directory) is checked as it is, and refused with the
// sentence of the package check.
//
// A folder is packed first (folder_packing.h says what goes in; the zip's
// entries are stored, written to a private temporary file as above), and
// the package is that zip, checked as any other, named by the folder's last
// path piece with the tag "your folder". Told (`told`) before the packing:
// "Packing the folder FOLDER (N files, S MB)...", FOLDER being the path as
// given, or the sub-folder packed inside it. Further failures, each a
// RokuException:
//   - a folder on the way or a file cannot be read: "Could not read PATH
//     (REASON).";
//   - more than 20,000 files to pack: tooManyFilesSentence(FOLDER);
//   - over 64 MB packed: tooLargeSentence(FOLDER).
// Symbolic links inside the folder are never followed (platform/folder_zip.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "roku/install_flow.h"
#include "roku/package/release_download.h"

namespace roku {

// "Could not write a temporary file (REASON).": the program's own copy of a
// channel file (mended, packed or sent by the page) could not be written.
std::string temporaryFileSentence(std::string_view reason);

// Receives the sentence told as a folder is packed.
using PackingTold = std::function<void(const std::string& sentence)>;

// The file at `path` as a package named by its last path piece, with the tag
// "your file"; or the folder at `path` packed.
ChannelPackage readLocalPackage(const std::string& path, const PackingTold& told = {});

// A package source that reads `path` afresh for every install, so that a
// file mended since the last try (or a folder changed) is the one sent.
PackageSource localPackage(std::string path, PackingTold told = {});

// A zip that the user picked on the page, kept by the program at `path`:
// read, mended and checked as a local zip, every sentence and the package
// naming it `name` (the file's name on the user's computer), never the
// program's copy.
ChannelPackage readPickedPackage(const std::string& path, const std::string& name);
PackageSource pickedPackage(std::string path, std::string name);

}  // namespace roku
