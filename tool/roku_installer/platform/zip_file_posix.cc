/*
 * Lists the names in a zip file and reads one entry, both through a single libzip handle that
 * closes itself. A file that cannot be opened or read throws, while one that libzip opens but
 * refuses as a zip gives a result with neither names nor entry.
 */
#include "platform/zip_file.h"

#include <memory>

#include <zip.h>

#include "platform/errors.h"
#include "platform/utf8.h"
#include "platform/zip_archive_posix.h"

// libzip reads the directory and the entry from the file itself.

namespace platform {
namespace {

std::optional<std::vector<std::string>> names(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    // One name that cannot be had makes the whole list none, not a shorter list.
    if (!name) return std::nullopt;
    out.push_back(utf8::decodeLenient(name));
  }
  return out;
}

}  // namespace

ZipFileReading internal::readZipDirectory(const std::string& path, std::string_view wanted,
                                         std::size_t entryLimit) {
  ZipFileReading out;
  int error = 0;
  const internal::ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    // The file went between the count and the opening.
    if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_NOENT) {
      throw FileSystemError("cannot be read");
    }
    return out;
  }
  out.names = names(archive.get());
  // The entry is looked for only when the names could be listed.
  if (out.names) out.entry = internal::readZipEntry(archive.get(), wanted, entryLimit);
  return out;
}

}  // namespace platform
