#include "roku/package/local_package.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/folder_zip.h"
#include "platform/private_temp.h"
#include "platform/read_only_file.h"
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

// The names of the program's own zips in the private folder (a number and
// ".zip" follow).
constexpr std::string_view kMendedName = "mended-channel";

// `bytes`, made by the program, kept in a private file of its own: the
// package is that file.
PackageFile keptPrivately(std::string_view prefix, std::string_view bytes) {
  try {
    return privatePackageFile(prefix, bytes);
  } catch (const platform::FileSystemError& e) {
    throw RokuException(temporaryFileSentence(e.what()));
  }
}

// The zip at `path` taken out of its one folder `folder` (and kept in a
// private file), with the sentence that says so; none when the zip cannot
// be rewritten so. Only a zip of that kind is read whole, to be rewritten.
std::optional<std::pair<PackageFile, std::string>> mended(const std::string& path,
                                                          const std::string& folder) {
  const platform::Bytes bytes = platform::readFile(path);
  auto rewritten = platform::renameZipEntries(
      bytes, [&](std::string_view stored) { return mendedEntryName(stored, folder); });
  if (!rewritten) return std::nullopt;
  // The directory's names are decided on as UTF-8, the stored ones renamed
  // as they are: a folder whose stored name differs (an old code page) would
  // leave nothing behind, and the check's own sentence is the truer one then.
  const auto mendedNames = platform::zipEntryNames(*rewritten);
  if (!mendedNames || std::find(mendedNames->begin(), mendedNames->end(), "manifest") == mendedNames->end()) {
    return std::nullopt;
  }
  return std::pair{keptPrivately(kMendedName, *rewritten), mendedSentence(folder)};
}

constexpr std::string_view kPackedName = "packed-channel";

// The path of `sub` inside `folder`, written with the separator the user
// wrote (a backslash when the path has one and no slash).
std::string inside(const std::string& folder, const std::string& sub) {
  if (folder.ends_with('/') || folder.ends_with('\\')) return folder + sub;
  const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? "\\" : "/") + sub;
}

// The folder at `path` packed into a zip (folder_packing.h), kept in the
// private folder as well, told before it is packed.
PackageFile packedFolder(const std::string& path, const PackingTold& told) {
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
  return keptPrivately(kPackedName, *zip);
}

// The read of a package, off the loop's thread: the check reads the
// zip's directory and manifest, a folder is packed, a zip may be mended.
platform::Task<ChannelPackage> readOffLoop(std::function<ChannelPackage()> read) {
  // Awaited by name: see platform/task.h.
  auto reading = platform::runOffLoop(std::move(read));
  co_return co_await std::move(reading);
}

// The check of the file, its failure to read worded for the user.
PackageCheck checked(const PackageFile& file, const std::string& shownAs) {
  try {
    return checkPackageFile(file.path(), shownAs);
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not read " + shownAs + " (" + e.what() + ").");
  }
}

// The zip at `path`, mended when it has everything inside one folder,
// refused in sentences that call it `shownAs`.
ChannelPackage readZip(const std::string& path, const std::string& shownAs) {
  PackageFile file;
  std::string head(4, '\0');
  try {
    const platform::ReadOnlyFile opened(path);
    head.resize(opened.readAt(0, {head.data(), head.size()}));
    file = PackageFile::referenced(path, opened.size());
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not read " + shownAs + " (" + e.what() + ").");
  }
  if (!looksLikeZip(head, file.size())) throw RokuException(shownAs + " is not a zip file.");
  PackageCheck check = checked(file, shownAs);
  std::optional<std::string> note;
  if (check.names) {
    if (const auto folder = channelFolder(*check.names)) {
      std::optional<std::pair<PackageFile, std::string>> mending;
      try {
        mending = mended(path, *folder);
      } catch (const platform::FileSystemError& e) {
        throw RokuException("Could not read " + shownAs + " (" + e.what() + ").");
      }
      if (mending) {
        file = std::move(mending->first);
        note = std::move(mending->second);
        check = checked(file, shownAs);
      }
    }
  }
  if (check.problem) throw RokuException(*check.problem);
  return ChannelPackage{std::move(file), lastPiece(shownAs), "your file", std::move(note),
                        std::move(check.manifest)};
}

}  // namespace

std::string temporaryFileSentence(std::string_view reason) {
  return "Could not write a temporary file (" + std::string(reason) + ").";
}

ChannelPackage readLocalPackage(const std::string& path, const PackingTold& told) {
  if (platform::isFolder(path)) {
    PackageFile file = packedFolder(path, told);
    PackageCheck check = checked(file, path);
    if (check.problem) throw RokuException(*check.problem);
    std::string name = path;
    while (name.size() > 1 && (name.ends_with('/') || name.ends_with('\\'))) name.pop_back();
    return ChannelPackage{std::move(file), lastPiece(name), "your folder", std::nullopt,
                          std::move(check.manifest)};
  }
  return readZip(path, path);
}

ChannelPackage readPickedPackage(const std::string& path, const std::string& name) {
  return readZip(path, name);
}

PackageSource pickedPackage(std::string path, std::string name) {
  return [path = std::move(path), name = std::move(name)](TransferProgress) {
    return readOffLoop([path, name] { return readPickedPackage(path, name); });
  };
}

PackageSource localPackage(std::string path, PackingTold told) {
  // The packing runs off the loop; what it tells is told on the loop's
  // thread, where the front ends write.
  PackingTold onLoop;
  if (told) {
    onLoop = [told = std::move(told)](const std::string& sentence) {
      boost::asio::post(platform::loop(), [told, sentence] { told(sentence); });
    };
  }
  // A local file moves no bytes worth following.
  return [path = std::move(path), told = std::move(onLoop)](TransferProgress) {
    return readOffLoop([path, told] { return readLocalPackage(path, told); });
  };
}

}  // namespace roku
