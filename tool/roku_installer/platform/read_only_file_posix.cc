#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {

struct ReadOnlyFile::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

ReadOnlyFile::ReadOnlyFile(const std::string& path) : handle_(std::make_unique<Handle>()) {
  handle_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle_->fd < 0) throwFileError(errno);
  struct stat info {};
  if (::fstat(handle_->fd, &info) != 0) throwFileError(errno);
  if (S_ISDIR(info.st_mode)) throwFileError(EISDIR);
  size_ = static_cast<std::uint64_t>(info.st_size);
}

ReadOnlyFile::~ReadOnlyFile() = default;

std::uint64_t ReadOnlyFile::currentSize() const {
  struct stat info {};
  if (::fstat(handle_->fd, &info) != 0) throwFileError(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::span<char> out) const {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(handle_->fd, out.data() + got, out.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void removeFileQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace platform
