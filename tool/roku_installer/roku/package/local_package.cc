#include "roku/package/local_package.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "roku/package/package_check.h"
#include "roku/roku_exception.h"

namespace roku {
namespace {

// The last piece of a path split at every "/" and every backslash.
std::string lastPiece(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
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
  if (auto problem = packageProblem(bytes, path)) throw RokuException(*problem);
  return ChannelPackage{std::move(bytes), lastPiece(path), "your file"};
}

PackageSource localPackage(std::string path) {
  // A local file moves no bytes worth following.
  return [path = std::move(path)](TransferProgress) { return read(path); };
}

}  // namespace roku
