#include "roku/package/local_package.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/folder_zip.h"
#include "platform/private_temp.h"
#include "platform/zip_names.h"
#include "platform/zip_rename.h"
#include "roku/package/folder_mending.h"
#include "roku/package/folder_packing.h"
#include "roku/package/package_check.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

// The last piece of a path split at every "/" and every backslash.
std::string lastPiece(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The mended zip's name in the private folder: one for the program, so that
// each install's mending replaces the last one's.
constexpr std::string_view kMendedName = "mended-channel.zip";

// `bytes`, made by the program, kept as `name` in the private folder as well;
// the package is the bytes already at hand, not a read of that file.
platform::Bytes keptPrivately(std::string_view name, platform::Bytes bytes) {
  try {
    platform::writePrivateTempFile(name, bytes);
  } catch (const platform::FileSystemError& e) {
    throw RokuException(temporaryFileSentence(e.what()));
  }
  return bytes;
}

// The zip taken out of its one folder (and kept in the private folder), with
// the sentence that says so; none when the zip is not of that kind or cannot
// be rewritten so.
std::optional<std::pair<platform::Bytes, std::string>> mended(const platform::Bytes& bytes) {
  const auto names = platform::zipEntryNames(bytes);
  if (!names) return std::nullopt;
  const auto folder = channelFolder(*names);
  if (!folder) return std::nullopt;
  auto rewritten = platform::renameZipEntries(
      bytes, [&](std::string_view stored) { return mendedEntryName(stored, *folder); });
  if (!rewritten) return std::nullopt;
  // The directory's names are decided on as UTF-8, the stored ones renamed
  // as they are: a folder whose stored name differs (an old code page) would
  // leave nothing behind, and the check's own sentence is the truer one then.
  const auto mendedNames = platform::zipEntryNames(*rewritten);
  if (!mendedNames || std::find(mendedNames->begin(), mendedNames->end(), "manifest") == mendedNames->end()) {
    return std::nullopt;
  }
  return std::pair{keptPrivately(kMendedName, std::move(*rewritten)), mendedSentence(*folder)};
}

// The packed folder's name in the private folder, replaced by each packing.
constexpr std::string_view kPackedName = "packed-channel.zip";

// The path of `sub` inside `folder`, written with the separator the user
// wrote (a backslash when the path has one and no slash).
std::string inside(const std::string& folder, const std::string& sub) {
  if (folder.ends_with('/') || folder.ends_with('\\')) return folder + sub;
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? "\\" : "/") + sub;
}

// The folder at `path` packed into a zip (folder_packing.h), kept in the
// private folder as well, told before it is packed.
platform::Bytes packedFolder(const std::string& path, const PackingTold& told) {
  std::string root = path;
  std::vector<platform::FolderFile> files;
  try {
    const bool manifestAtTop = platform::holdsFile(path, "manifest");
    std::vector<std::string> withManifest;
    if (!manifestAtTop) {
      for (const std::string& sub : platform::subfolders(path)) {
        if (platform::holdsFile(inside(path, sub), "manifest")) withManifest.push_back(sub);
      }
    }
    if (auto problem = folderProblem(path, manifestAtTop, withManifest)) throw RokuException(*problem);
    if (auto sub = channelSubfolder(manifestAtTop, withManifest)) root = inside(path, *sub);
    files = platform::folderFiles(
        root, [](std::string_view name, bool isFolder) { return packedFromFolder(name, isFolder); },
        kPackedFilesLimit);
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not read " + path + " (" + e.what() + ").");
  }
  if (files.size() > kPackedFilesLimit) throw RokuException(tooManyFilesSentence(root));
  const std::uint64_t size = platform::storedZipSize(files);
  if (size > kPackedSizeLimit) throw RokuException(tooLargeSentence(root));
  if (told) told(packingSentence(root, files.size(), size));
  std::optional<std::string> zip;
  try {
    zip = platform::storedZipOfFiles(root, files, kPackedSizeLimit, kPackedSizeAtLeast);
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not read " + root + " (" + e.what() + ").");
  }
  if (!zip) throw RokuException(tooLargeSentence(root));
  return keptPrivately(kPackedName, std::move(*zip));
}

// A task of its own, so that what it reads from lives in its frame rather
// than in the source's lambda, which the caller may drop before the task runs.
platform::Task<ChannelPackage> readNow(std::function<ChannelPackage()> read) {
  co_return read();
}

}  // namespace

namespace {

// The zip at `path`, mended when it has everything inside one folder,
// refused in sentences that call it `shownAs`.
ChannelPackage readZip(const std::string& path, const std::string& shownAs) {
  platform::Bytes bytes;
  try {
    bytes = platform::readFile(path);
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not read " + shownAs + " (" + e.what() + ").");
  }
  if (!looksLikeZip(bytes)) throw RokuException(shownAs + " is not a zip file.");
  std::optional<std::string> note;
  if (auto mending = mended(bytes)) {
    bytes = std::move(mending->first);
    note = std::move(mending->second);
  }
  if (auto problem = packageProblem(bytes, shownAs)) throw RokuException(*problem);
  return ChannelPackage{std::move(bytes), lastPiece(shownAs), "your file", std::move(note)};
}

}  // namespace

std::string temporaryFileSentence(std::string_view reason) {
  return "Could not write a temporary file (" + std::string(reason) + ").";
}

ChannelPackage readLocalPackage(const std::string& path, const PackingTold& told) {
  if (platform::isFolder(path)) {
    platform::Bytes bytes = packedFolder(path, told);
    if (auto problem = packageProblem(bytes, path)) throw RokuException(*problem);
    std::string name = path;
    while (name.size() > 1 && (name.ends_with('/') || name.ends_with('\\'))) name.pop_back();
    return ChannelPackage{std::move(bytes), lastPiece(name), "your folder"};
  }
  return readZip(path, path);
}

ChannelPackage readPickedPackage(const std::string& path, const std::string& name) {
  return readZip(path, name);
}

PackageSource pickedPackage(std::string path, std::string name) {
  return [path = std::move(path), name = std::move(name)](TransferProgress) {
    return readNow([path, name] { return readPickedPackage(path, name); });
  };
}

PackageSource localPackage(std::string path, PackingTold told) {
  // A local file moves no bytes worth following.
  return [path = std::move(path), told = std::move(told)](TransferProgress) {
    return readNow([path, told] { return readLocalPackage(path, told); });
  };
}

}  // namespace roku
