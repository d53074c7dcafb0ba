/*
 * Chooses which folder holds the channel, which paths in it go into the zip, and what the user is
 * told. packedFromFolder is the one rule for leaving things out; channelSubfolder and
 * folderProblem apply it to the sub-folders too, so a copy in "out" or a hidden folder is never a
 * candidate. These two must keep counting candidates alike: without a manifest at the top, exactly
 * one gives a name from the first and no problem from the second.
 */
#include "roku/package/folder_packing.h"

namespace roku {

// Walks the path piece by piece, so a file is left out when any folder above it is. An empty path
// is packed.
bool packedFromFolder(std::string_view name, bool isFolder) {
  bool top = true;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view piece = name.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (piece.starts_with('.') || piece == "__MACOSX") return false;
    // A last piece that is not a folder passes, so a plain file named "out" is kept.
    if (top && (!last || isFolder) && piece == "out") return false;
    if (last && !isFolder && (piece.ends_with(".zip") || piece.ends_with(".map"))) return false;
    if (last) break;
    name.remove_prefix(slash + 1);
    top = false;
  }
  return true;
}

std::optional<std::string> channelSubfolder(bool manifestAtTop,
                                            const std::vector<std::string>& subfoldersWithManifest) {
  if (manifestAtTop) return std::nullopt;
  std::optional<std::string> chosen;
  for (const std::string& name : subfoldersWithManifest) {
    if (!packedFromFolder(name, true)) continue;
    // A second candidate gives up the choice instead of keeping the first one found.
    if (chosen) return std::nullopt;
    chosen = name;
  }
  return chosen;
}

std::optional<std::string> folderProblem(std::string_view folder, bool manifestAtTop,
                                         const std::vector<std::string>& subfoldersWithManifest) {
  if (manifestAtTop) return std::nullopt;
  std::vector<std::string> packed;
  for (const std::string& name : subfoldersWithManifest) {
    if (packedFromFolder(name, true)) packed.push_back(name);
  }
  if (packed.size() == 1) return std::nullopt;
  if (packed.empty()) {
    return "The folder " + std::string(folder) +
           " is not a Roku channel: neither it nor a folder inside it has a file named manifest.";
  }
  std::string names;
  for (const std::string& name : packed) names += (names.empty() ? "" : ", ") + name;
  return "The folder " + std::string(folder) + " holds several channels (" + names +
         "); give the folder of the one to install.";
}

std::string megabytesText(std::uint64_t bytes) {
  // Tenths rounded up: ceil(bytes * 10 / 2^20).
  const std::uint64_t tenths = (bytes * 10 + (std::uint64_t{1} << 20) - 1) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string packingSentence(std::string_view folder, std::size_t files, std::uint64_t zipBytes) {
  return "Packing the folder " + std::string(folder) + " (" + std::to_string(files) +
         (files == 1 ? " file, " : " files, ") + megabytesText(zipBytes) + " MB)...";
}

// The number is written out here, so it has to change together with kPackedFilesLimit.
std::string tooManyFilesSentence(std::string_view folder) {
  return "The folder " + std::string(folder) +
         " has more than 20,000 files to pack, far more than a channel; give the channel's own folder, "
         "the one that holds manifest.";
}

// Likewise tied to kPackedSizeLimit, which is 64 * 2^20 bytes.
std::string tooLargeSentence(std::string_view folder) {
  return "The folder " + std::string(folder) +
         " comes to more than 64 MB packed, far more than a channel; give the channel's own folder, "
         "the one that holds manifest.";
}

}  // namespace roku
