#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/bytes.h"
#include "platform/errors.h"

namespace platform {
namespace {

// Makes `folder` and any missing parent, each with mode 0700.
void makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throwFileError(errno);
    if (slash == std::string::npos) break;
  }
}

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

void throwFileError(unsigned long error) {
  std::string message = std::strerror(static_cast<int>(error));
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  throw FileSystemError(message);
}

namespace {

// A file open for reading, with what fstat says of it; a folder is refused
// as "is a directory". Closed when it goes.
class OpenFile {
 public:
  OpenFile(const std::string& path, int flags)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)) {
    if (fd_ < 0) throwFileError(errno);
    const int error = ::fstat(fd_, &stat_) != 0 ? errno : S_ISDIR(stat_.st_mode) ? EISDIR : 0;
    if (error != 0) {
      ::close(fd_);
      throwFileError(error);
    }
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  const struct stat& stat() const { return stat_; }

  // The rest of the file, appended to `out`, which may hold at most `limit`
  // bytes: the file may have grown since fstat, and one byte past the limit
  // calls `tooLarge` (which throws).
  template <class TooLarge>
  void readRest(Bytes& out, std::size_t limit, TooLarge tooLarge) {
    char buffer[1 << 16];
    for (;;) {
      const std::size_t room = limit - out.size();
      const std::size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
      const ssize_t n = ::read(fd_, buffer, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        throwFileError(errno);
      }
      if (n == 0) break;
      if (static_cast<std::size_t>(n) > room) tooLarge();
      out.append(buffer, static_cast<std::size_t>(n));
    }
    // A secret read through here leaves no copy on the stack.
    ::explicit_bzero(buffer, sizeof buffer);
  }

 private:
  int fd_;
  struct stat stat_ {};
};

}  // namespace

Bytes readFile(const std::string& path) {
  OpenFile file(path, 0);
  Bytes out;
  if (S_ISREG(file.stat().st_mode)) {
    reserveBytes(out, static_cast<std::size_t>(file.stat().st_size));
  }
  file.readRest(out, out.max_size(), [] { throw std::bad_alloc(); });
  return out;
}

namespace {

// A regular file of the user's, of at most `limit` bytes, whose mode gives
// group and others none of `forbidden` (else FileSystemError(`refusal`)),
// read whole into room reserved once: a buffer grown by copies would leave
// its earlier contents behind. Not blocking keeps a FIFO without a writer
// from holding the caller.
Bytes readGuardedFile(const std::string& path, int flags, mode_t forbidden, const char* refusal,
                      std::size_t limit) {
  OpenFile file(path, flags | O_NONBLOCK);
  const struct stat& st = file.stat();
  if (!S_ISREG(st.st_mode)) throw FileSystemError("not a regular file");
  if (st.st_uid != ::geteuid()) throw FileSystemError("owned by another user");
  if ((st.st_mode & forbidden) != 0) throw FileSystemError(refusal);
  const auto tooLarge = [limit] {
    throw FileSystemError("larger than " + std::to_string(limit) + " bytes");
  };
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) tooLarge();
  Bytes out;
  out.reserve(std::min<std::size_t>(limit, static_cast<std::size_t>(st.st_size) + 4096));
  file.readRest(out, limit, tooLarge);
  return out;
}

}  // namespace

Bytes readSmallPrivateFile(const std::string& path, std::size_t limit) {
  // Not following a link keeps the file where the user's state is.
  return readGuardedFile(path, O_NOFOLLOW, S_IWGRP | S_IWOTH, "writable by others", limit);
}

Bytes readOwnerOnlyFile(const std::string& path, std::size_t limit) {
  // A link the user made to the file is followed: the user named it.
  return readGuardedFile(path, 0, S_IRWXG | S_IRWXO, kReadableByOthers.data(), limit);
}

void replaceFile(const std::string& path, std::string_view bytes) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
  std::string temporary = path + ".tmp-XXXXXX";
  // mkstemp makes the file with mode 0600.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throwFileError(errno);
  const auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    throwFileError(error);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throwFileError(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throwFileError(error);
  }
}

std::optional<std::string> stateHome() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (absolute(xdg)) return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (absolute(home)) return std::string(home) + "/.local/state";
  return std::nullopt;
}

std::optional<std::string> runtimeHome() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (absolute(runtime)) return std::string(runtime);
  return stateHome();
}

}  // namespace platform
