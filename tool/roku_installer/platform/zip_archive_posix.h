// A zip held in memory, opened read-only with libzip: the part that the
// readers of a zip's directory and of one of its entries share (POSIX forms
// only; the Windows build has readers of its own).
#pragma once

#include <memory>
#include <string_view>

#include <zip.h>

namespace platform::internal {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// The archive over `zip`'s bytes (not copied: they must outlive it); none
// when libzip cannot read it as a zip.
inline ZipArchive openZipInMemory(std::string_view zip) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return nullptr;
  }
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) zip_source_free(source);  // not taken over when the open fails
  return archive;
}

}  // namespace platform::internal
