#include "roku/package/local_package.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/private_temp.h"
#include "platform/zip_names.h"
#include "platform/zip_rename.h"
#include "roku/package/folder_mending.h"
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

// The zip taken out of its one folder and written to the private folder,
// read back from there, with the sentence that says so; none when the zip
// is not of that kind or cannot be rewritten so.
std::optional<std::pair<platform::Bytes, std::string>> mended(const platform::Bytes& bytes) {
  const auto names = platform::zipEntryNames(bytes);
  if (!names) return std::nullopt;
  const auto folder = channelFolder(*names);
  if (!folder) return std::nullopt;
  const auto rewritten = platform::renameZipEntries(
      bytes, [&](std::string_view stored) { return mendedEntryName(stored, *folder); });
  if (!rewritten) return std::nullopt;
  // The directory's names are decided on as UTF-8, the stored ones renamed
  // as they are: a folder whose stored name differs (an old code page) would
  // leave nothing behind, and the check's own sentence is the truer one then.
  const auto mendedNames = platform::zipEntryNames(*rewritten);
  if (!mendedNames || std::find(mendedNames->begin(), mendedNames->end(), "manifest") == mendedNames->end()) {
    return std::nullopt;
  }
  try {
    const std::string path = platform::writePrivateTempFile(kMendedName, *rewritten);
    return std::pair{platform::readFile(path), mendedSentence(*folder)};
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not write a temporary file (" + std::string(e.what()) + ").");
  }
}

// A task of its own, so that the path lives in its frame rather than in the
// source's lambda, which the caller may drop before the task runs.
platform::Task<ChannelPackage> read(std::string path) { co_return readLocalPackage(path); }

}  // namespace

ChannelPackage readLocalPackage(const std::string& path) {
  platform::Bytes bytes;
  try {
    bytes = platform::readFile(path);
  } catch (const platform::FileSystemError& e) {
    throw RokuException("Could not read " + path + " (" + e.what() + ").");
  }
  if (!looksLikeZip(bytes)) throw RokuException(path + " is not a zip file.");
  std::optional<std::string> note;
  if (auto mending = mended(bytes)) {
    bytes = std::move(mending->first);
    note = std::move(mending->second);
  }
  if (auto problem = packageProblem(bytes, path)) throw RokuException(*problem);
  return ChannelPackage{std::move(bytes), lastPiece(path), "your file", std::move(note)};
}

PackageSource localPackage(std::string path) {
  // A local file moves no bytes worth following.
  return [path = std::move(path)](TransferProgress) { return read(path); };
}

}  // namespace roku
