// A file read in pieces at given places, never whole (a channel package sent
// from where it lies, a zip's end record), and the removal of a file the
// program made for itself.
//
// The size is the one the system gives when the file is opened; a file that
// grows or shrinks afterwards is read as it is then, and a read past its end
// gives fewer bytes (the caller decides what that means).
//
// Failures: FileSystemError whose message is the system's cause in lower case
// ("no such file or directory", "permission denied", "is a directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }

  // The size the file has now.
  std::uint64_t currentSize() const;

  // Reads up to out.size() bytes from `offset`, fewer only at the file's
  // end (none past it).
  std::size_t readAt(std::uint64_t offset, std::span<char> out) const;

  struct Handle;

 private:
  std::unique_ptr<Handle> handle_;
  std::uint64_t size_ = 0;
};

// Removes the file at `path` when there is one; never fails (what cannot be
// removed is left to the private folder's removal at the end).
void removeFileQuietly(const std::string& path) noexcept;

}  // namespace platform
