#include "platform/private_temp.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/errors.h"

namespace platform {
namespace {

// Fixed buffers rather than strings, so that a signal handler can walk them
// without allocating. A path is published (its count raised) only once it
// is complete.
constexpr std::size_t kMostFiles = 64;
char folder[PATH_MAX];
char files[kMostFiles][PATH_MAX];
std::atomic<std::size_t> fileCount{0};
std::atomic<bool> folderMade{false};
std::mutex guard;
bool endingHooked = false;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeAndEnd(int signal) {
  removePrivateTempFiles();
  // SA_RESETHAND has put back the default action: the raised signal, let
  // through once the handler returns, ends the program.
  ::raise(signal);
}

extern "C" void removeAtExit() { removePrivateTempFiles(); }

// At the end of the program, and on an ending signal that nothing else
// catches (one whose action is still the default).
void hookEnding() {
  if (endingHooked) return;
  endingHooked = true;
  std::atexit(removeAtExit);
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_flags = SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

void makeFolder() {
  if (folderMade.load()) return;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = base && base[0] == '/' ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/roku_installer-XXXXXX";
  if (pattern.size() + 1 > sizeof folder) throwFileError(ENAMETOOLONG);
  std::string made = pattern;
  if (!::mkdtemp(made.data())) throwFileError(errno);  // mode 0700
  std::memcpy(folder, made.c_str(), made.size() + 1);
  folderMade.store(true);
  hookEnding();
}

}  // namespace

std::string privateTempPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    throw FileSystemError("not a plain file name");
  }
  const std::lock_guard lock(guard);
  makeFolder();
  const std::string path = std::string(folder) + "/" + std::string(name);
  if (path.size() + 1 > PATH_MAX) throwFileError(ENAMETOOLONG);
  const std::size_t count = fileCount.load();
  for (std::size_t i = 0; i < count; ++i) {
    if (path == files[i]) return path;
  }
  if (count == kMostFiles) throw FileSystemError("too many temporary files");
  std::memcpy(files[count], path.c_str(), path.size() + 1);
  fileCount.store(count + 1);
  return path;
}

struct PrivateTempWriter::File {
  int fd = -1;
};

PrivateTempWriter::PrivateTempWriter(std::string_view name)
    : file_(std::make_unique<File>()), path_(privateTempPath(name)) {
  file_->fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file_->fd < 0) throwFileError(errno);
  // Whatever the umask, and for a file left by an earlier use.
  if (::fchmod(file_->fd, 0600) != 0) throwFileError(errno);
}

PrivateTempWriter::~PrivateTempWriter() {
  if (file_->fd >= 0) ::close(file_->fd);
}

void PrivateTempWriter::write(std::string_view bytes) {
  if (file_->fd < 0) throw FileSystemError("already closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_->fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string PrivateTempWriter::finish() {
  const int fd = std::exchange(file_->fd, -1);
  if (fd < 0 || ::close(fd) != 0) throwFileError(fd < 0 ? EBADF : errno);
  return path_;
}

std::string writePrivateTempFile(std::string_view name, std::string_view bytes) {
  PrivateTempWriter writer(name);
  writer.write(bytes);
  return writer.finish();
}

void removePrivateTempFiles() {
  if (!folderMade.load()) return;
  const std::size_t count = fileCount.load();
  for (std::size_t i = 0; i < count; ++i) ::unlink(files[i]);
  // A file the caller made beside them under another name (a writer's own
  // temporary) keeps the folder; it is in the system's temporary folder.
  ::rmdir(folder);
  fileCount.store(0);
  folderMade.store(false);
}

}  // namespace platform
