/*
 * Opens the bytes with libzip and reads the one entry through the shared helpers; a failure in
 * either step gives none.
 */
#include "platform/zip_entry.h"

#include <string>

#include "platform/zip_archive_posix.h"

namespace platform {

std::optional<std::string> zipEntry(std::string_view zip, std::string_view name,
                                    std::size_t limit) {
  const internal::ZipArchive archive = internal::openZipInMemory(zip);
  if (!archive) return std::nullopt;
  return internal::readZipEntry(archive.get(), name, limit);
}

}  // namespace platform
