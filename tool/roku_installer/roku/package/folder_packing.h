// A channel given as a folder rather than a zip: the pure decisions of
// packing it (platform/folder_zip.h does the walking and writing).
//
// The channel's folder is the folder given, when it holds `manifest`, else
// its one sub-folder that holds one (a project folder with the channel in
// it). Left out of the zip, at any depth: hidden files and folders (names
// starting with "."; ".git" among them), "__MACOSX", zips ("*.zip": a
// channel zipped earlier lying beside its sources) and source maps
// ("*.map"); at the channel folder's top, the build folder "out". The
// limits keep a wrong folder (a home folder) from being read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace roku {

inline constexpr std::size_t kPackedFilesLimit = 20000;
inline constexpr std::uint64_t kPackedSizeLimit = std::uint64_t{64} << 20;
// Players refuse smaller uploads as damaged (package_check.h): a small
// channel's zip is made up to this size with its comment.
inline constexpr std::size_t kPackedSizeAtLeast = 512;

// Whether the path inside the channel's folder (forward slashes) is packed;
// for a folder, whether what is under it may be.
bool packedFromFolder(std::string_view name, bool isFolder);

// The sub-folder to pack instead of the folder given: none when the folder
// holds a manifest at its top, or when not exactly one of its sub-folders
// that are packed (`subfoldersWithManifest`, their names) holds one
// (folderProblem() says why there is nothing to pack then).
std::optional<std::string> channelSubfolder(bool manifestAtTop,
                                            const std::vector<std::string>& subfoldersWithManifest);

// Why the folder given holds no channel to pack, when it does not: no
// manifest at its top nor in a packed sub-folder, or manifests in several
// sub-folders and none at the top. `folder` as the user gave it.
std::optional<std::string> folderProblem(std::string_view folder, bool manifestAtTop,
                                         const std::vector<std::string>& subfoldersWithManifest);

// A size as the terminal shows it: MB of 1,048,576 bytes, one decimal,
// rounded up so that a few bytes never read "0.0".
std::string megabytesText(std::uint64_t bytes);

// What the user is told as the folder is packed; `folder` as the user gave
// it (with the sub-folder when one is packed instead).
std::string packingSentence(std::string_view folder, std::size_t files, std::uint64_t zipBytes);

// The refusals of a folder past the limits.
std::string tooManyFilesSentence(std::string_view folder);
std::string tooLargeSentence(std::string_view folder);

}  // namespace roku
