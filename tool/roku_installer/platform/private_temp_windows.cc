/*
 * Hands out paths in one randomly named folder, made on first use, and removes the files and the
 * folder at exit. Each path comes from privateTempPath, which records it before anything is
 * written, so a half-written file is removed too. Removal also empties the record, and the next
 * request starts a new folder.
 */
#include "platform/private_temp.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "platform/errors.h"
#include "platform/utf16_windows.h"

namespace platform {
namespace {

// Guards the three variables below. It is not recursive, so removePrivateTempFiles must not be
// called with it held.
std::mutex guard;
std::filesystem::path folder;
std::set<std::filesystem::path> files;
bool endingHooked = false;

void removeAtExit() { removePrivateTempFiles(); }

// Call with guard held. An empty path means there is no folder yet.
void makeFolder() {
  if (!folder.empty()) return;
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  if (ec) throw FileSystemError(ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto candidate = base / ("roku_installer-" + std::to_string(random()) + std::to_string(random()));
    // Fails when the name is taken: another is tried.
    if (std::filesystem::create_directory(candidate, ec) && !ec) {
      folder = candidate;
      // Stays set after a removal, so a second folder does not register the handler again.
      // Registered after the globals were constructed, it runs before they are destroyed.
      if (!endingHooked) {
        endingHooked = true;
        std::atexit(removeAtExit);
      }
      return;
    }
  }
  throw FileSystemError(ec ? ec.message() : "could not make a temporary folder");
}

}  // namespace

std::string privateTempPath(std::string_view name) {
  // A colon could name a drive or an alternate stream.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name == "." ||
      name == "..") {
    throw FileSystemError("not a plain file name");
  }
  const std::lock_guard lock(guard);
  makeFolder();
  const auto path = folder / utf16::fromUtf8(name);
  files.insert(path);
  return utf16::toUtf8(path.native());
}

struct PrivateTempWriter::File {
  std::ofstream out;
};

PrivateTempWriter::PrivateTempWriter(std::string_view name)
    : file_(std::make_unique<File>()), path_(privateTempPath(name)) {
  // Converted back to UTF-16, since a narrow string would be read in the ANSI code page.
  file_->out.open(std::filesystem::path(utf16::fromUtf8(path_)), std::ios::binary | std::ios::trunc);
  if (!file_->out) throw FileSystemError("could not write " + path_);
}

PrivateTempWriter::~PrivateTempWriter() = default;

void PrivateTempWriter::write(std::string_view bytes) {
  if (!file_->out.is_open()) throw FileSystemError("already closed");
  file_->out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file_->out) throw FileSystemError("could not write " + path_);
}

std::string PrivateTempWriter::finish() {
  if (!file_->out.is_open()) throw FileSystemError("already closed");
  // Closing flushes the buffer, so a full disk may show only here.
  file_->out.close();
  if (!file_->out) throw FileSystemError("could not write " + path_);
  return path_;
}

std::string writePrivateTempFile(std::string_view name, std::string_view bytes) {
  PrivateTempWriter writer(name);
  writer.write(bytes);
  return writer.finish();
}

void removePrivateTempFiles() {
  const std::lock_guard lock(guard);
  if (folder.empty()) return;
  std::error_code ec;
  // Files go first, since remove takes only an empty folder; errors are ignored, as some files may
  // never have been created.
  for (const auto& file : files) std::filesystem::remove(file, ec);
  std::filesystem::remove(folder, ec);
  files.clear();
  folder.clear();
}

}  // namespace platform
