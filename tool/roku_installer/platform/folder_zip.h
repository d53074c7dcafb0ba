// A folder's files packed into a zip whose entries are stored (method 0:
// no compression, so that no compression library is needed and the same
// code serves POSIX and Windows; a Roku player takes stored entries).
//
// The walk never leaves the folder: every symbolic link inside it is passed
// over, whether it names a file or a folder and wherever it points (a link
// at the given path itself is followed, as the user named it). Only regular
// files are packed: sockets, FIFOs and devices are passed over too. Entries
// are named by their path inside the folder with forward slashes, as UTF-8
// (flagged so when not plain ASCII), in byte order of their names; folders
// get no entries of their own. Failures: FileSystemError whose message is
// the system's own words in lower case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file to pack: its name inside the folder ("components/Main.xml") and
// its size when the folder was read.
struct FolderFile {
  std::string name;
  std::uint64_t size = 0;
};

// Whether a path inside the folder (forward slashes) is packed; for a
// folder, whether anything under it is.
using FolderKeep = std::function<bool(std::string_view name, bool isFolder)>;

// Whether `path` names a folder (following a link there).
bool isFolder(const std::string& path);

// Whether `folder` holds a regular file named `name` (not a link).
bool holdsFile(const std::string& folder, std::string_view name);

// The names of the folders directly inside `folder` (not links), in byte
// order. Fails with FileSystemError when `folder` cannot be read.
std::vector<std::string> subfolders(const std::string& folder);

// The files under `folder` that `keep` keeps, at most `maxFiles` + 1 of
// them: more than `maxFiles` tells the caller that the folder has more, and
// the walk stops there. Fails with FileSystemError when a folder on the way
// cannot be read.
std::vector<FolderFile> folderFiles(const std::string& folder, const FolderKeep& keep,
                                    std::size_t maxFiles);

// The size of the zip of stored entries that packs `files` as listed.
std::uint64_t storedZipSize(const std::vector<FolderFile>& files);

// The zip of stored entries packing `files` (listed by folderFiles, at most
// 65,535 of them), read now, and made up to `atLeast` bytes (at most 65,535
// more) with spaces in the archive's comment; none when it would come to
// more than `limit` bytes (files grown since they were listed) or past what
// a zip without ZIP64 records holds. Fails with FileSystemError when a file
// cannot be read.
std::optional<std::string> storedZipOfFiles(const std::string& folder, const std::vector<FolderFile>& files,
                                            std::uint64_t limit, std::size_t atLeast = 0);

}  // namespace platform
