#include "roku/package/package_file.h"

#include <mutex>
#include <set>
#include <utility>

#include "platform/private_temp.h"
#include "platform/read_only_file.h"

namespace roku {
namespace {

// The names in use, so that a name comes back only once its file is gone:
// the private folder registers each name once, and a program that installs
// all day must not run out of them.
// Made on first use, so that a package made while the program starts
// finds them.
std::mutex namesGuard;
std::set<std::string>& namesInUse() {
  static std::set<std::string> names;
  return names;
}

std::string freshName(std::string_view prefix) {
  const std::lock_guard lock(namesGuard);
  for (unsigned n = 1;; ++n) {
    std::string name = std::string(prefix) + "-" + std::to_string(n) + ".zip";
    if (namesInUse().insert(name).second) return name;
  }
}

void releaseName(const std::string& name) {
  const std::lock_guard lock(namesGuard);
  namesInUse().erase(name);
}

}  // namespace

struct PackageFile::File {
  File(std::string p, std::string n) : path(std::move(p)), ownName(std::move(n)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::string path;
  // The private folder's name of a file the program owns; empty for the
  // user's own.
  std::string ownName;

  ~File() {
    if (ownName.empty()) return;
    platform::removeFileQuietly(path);
    releaseName(ownName);
  }
};

PackageFile PackageFile::referenced(std::string path, std::uint64_t size) {
  PackageFile out;
  out.file_ = std::make_shared<const File>(std::move(path), std::string());
  out.size_ = size;
  return out;
}

PackageFile PackageFile::privateFile(std::string_view prefix) {
  std::string name = freshName(prefix);
  std::string path;
  try {
    path = platform::privateTempPath(name);
  } catch (...) {
    releaseName(name);
    throw;
  }
  PackageFile out;
  out.file_ = std::make_shared<const File>(std::move(path), std::move(name));
  return out;
}

PackageFile PackageFile::withSize(std::uint64_t size) const {
  PackageFile out = *this;
  out.size_ = size;
  return out;
}

const std::string& PackageFile::path() const {
  static const std::string kNone;
  return file_ ? file_->path : kNone;
}

const std::string& PackageFile::privateName() const {
  static const std::string kNone;
  return file_ ? file_->ownName : kNone;
}

PackageFile privatePackageFile(std::string_view prefix, std::string_view bytes) {
  PackageFile file = PackageFile::privateFile(prefix);
  platform::PrivateTempWriter writer(file.privateName());
  writer.write(bytes);
  writer.finish();
  return file.withSize(bytes.size());
}

}  // namespace roku
