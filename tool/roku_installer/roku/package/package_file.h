// Where a channel package's bytes lie: a file, never memory.
//
// A PackageFile names the file and the size the package check found it to
// have; the upload sends that many bytes from it and refuses a file whose
// size has changed since (roku_client_install.cc). Copies are cheap and
// share one owner, so that one package can go to several installs at once
// on the one event loop.
//
// Two kinds:
//   - the user's own file (a --zip, a file kept for the page): only named;
//     it is never removed;
//   - a file the program made for itself in its private temporary folder
//     (platform/private_temp.h: mode 0600, a folder of mode 0700): a
//     download, a mended zip, a packed folder. It is removed when the last
//     copy goes (also when the task that was writing it fails), and with the
//     private folder when the program ends or is ended by a signal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace roku {

class PackageFile {
 public:
  // No file: a package that holds nothing (size 0).
  PackageFile() = default;

  // The user's file at `path`, of `size` bytes when checked.
  static PackageFile referenced(std::string path, std::uint64_t size);

  // A fresh path in the private temporary folder, with `suffix` (".zip")
  // after a name of the program's choosing that no other package in use
  // has; the file there is removed when the last copy of the result goes.
  // Its size is 0 until withSize() gives the written one. Fails with
  // platform::FileSystemError when the private folder cannot be made.
  static PackageFile privateFile(std::string_view prefix);

  // The same file, now known to be `size` bytes.
  PackageFile withSize(std::uint64_t size) const;

  const std::string& path() const;
  // The name in the private folder of a file the program made (what
  // platform::PrivateTempWriter takes); empty for the user's own.
  const std::string& privateName() const;
  std::uint64_t size() const { return size_; }
  explicit operator bool() const { return static_cast<bool>(file_); }

  struct File;

 private:
  std::shared_ptr<const File> file_;
  std::uint64_t size_ = 0;
};

// `bytes`, made by the program (a mended zip, a packed folder), written to
// a private file named after `prefix`. Fails with platform::FileSystemError.
PackageFile privatePackageFile(std::string_view prefix, std::string_view bytes);

}  // namespace roku
