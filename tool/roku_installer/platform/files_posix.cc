#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/errors.h"

namespace platform {
namespace {

[[noreturn]] void fail(int error) {
  std::string message = std::strerror(error);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  throw FileSystemError(message);
}

// Makes `folder` and any missing parent, each with mode 0700.
void makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) fail(errno);
    if (slash == std::string::npos) break;
  }
}

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

Bytes readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  Bytes out;
  if (S_ISREG(st.st_mode)) reserveBytes(out, static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Bytes readSmallPrivateFile(const std::string& path, std::size_t limit) {
  // Not following a link keeps the file where the user's state is; not
  // blocking keeps a FIFO without a writer from holding the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (S_ISDIR(st.st_mode)) fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileSystemError("not a regular file");
  if (st.st_uid != ::geteuid()) throw FileSystemError("owned by another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) throw FileSystemError("writable by others");
  const auto tooLarge = [limit] {
    throw FileSystemError("larger than " + std::to_string(limit) + " bytes");
  };
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) tooLarge();
  Bytes out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 14];
  for (;;) {
    // The file may have grown since fstat: one byte past the limit tells.
    const std::size_t room = limit - out.size();
    const std::size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > room) tooLarge();
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void replaceFile(const std::string& path, std::string_view bytes) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
  std::string temporary = path + ".tmp-XXXXXX";
  // mkstemp makes the file with mode 0600.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  const auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(error);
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
    fail(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(error);
  }
}

std::optional<std::string> stateHome() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (absolute(xdg)) return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (absolute(home)) return std::string(home) + "/.local/state";
  return std::nullopt;
}

}  // namespace platform
