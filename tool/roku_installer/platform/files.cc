/*
 * Reads a file whole through POSIX calls: open, fstat for the kind and size, then read until it
 * returns zero, with a failed call turned into a FileSystemError that carries the lower-cased
 * strerror text.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/bytes.h"
#include "platform/errors.h"

namespace platform {
namespace {

[[noreturn]] void fail(int error) {
  std::string message = std::strerror(error);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  throw FileSystemError(message);
}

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
  // The size only sets the reservation; the loop below decides the length, so a file that reports
  // 0 bytes or has grown is still read to its end.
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

}  // namespace platform
