/*
 * Opens the bytes as a libzip archive and collects the entry names in index order, each passed
 * through utf8::decodeLenient; a failed open, count or name gives none, not a partial list.
 */
#include "platform/zip_names.h"

#include <memory>

#include <zip.h>

#include "platform/utf8.h"
#include "platform/zip_archive_posix.h"

// libzip reads the directory (the Linux build has it anyway).

namespace platform {

std::optional<std::vector<std::string>> zipEntryNames(std::string_view zip) {
  const internal::ZipArchive archive = internal::openZipInMemory(zip);
  if (!archive) return std::nullopt;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) return std::nullopt;
    // The name's memory belongs to the archive, which closes on return.
    names.push_back(utf8::decodeLenient(name));
  }
  return names;
}

}  // namespace platform
