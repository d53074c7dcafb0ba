// zipArchive() with libzip (zip_files_windows.cc is the form without it).
#include "support/zip_files.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <zip.h>

namespace testing_support {
namespace {

// The text is copied out first, because the message belongs to the error object and goes with
// zip_error_fini.
[[noreturn]] void fail(const char* what, zip_error_t* error) {
  const std::string text = std::string(what) + ": " + zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error(text);
}

}  // namespace

std::string zipArchive(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) fail("zip buffer", &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    // A failed open leaves the source with the caller; a successful one hands it to the archive.
    zip_source_free(buffer);
    fail("zip open", &error);
  }
  // The buffer outlives the archive: it holds the written bytes.
  zip_source_keep(buffer);
  for (const ZipEntry& entry : entries) {
    // A name ending in '/' becomes a folder, and its content is ignored.
    if (!entry.name.empty() && entry.name.back() == '/') {
      if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS) < 0) {
        fail("zip folder", zip_get_error(archive));
      }
      continue;
    }
    // The last 0 leaves the bytes owned by `entries`; libzip reads them only at zip_close, so they
    // must stay unchanged until then.
    zip_source_t* file = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index =
        file ? zip_file_add(archive, entry.name.c_str(), file, ZIP_FL_ENC_GUESS) : -1;
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds.
      if (file) zip_source_free(file);
      fail("zip entry", zip_get_error(archive));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is written here, into `buffer`. Success also frees the archive and its hold on the
  // buffer, leaving the one kept above.
  if (zip_close(archive) < 0) fail("zip close", zip_get_error(archive));

  std::string bytes;
  if (zip_source_open(buffer) < 0) fail("zip read", zip_source_error(buffer));
  // The position at the end gives the size to allocate.
  zip_source_seek(buffer, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  // A read error gives -1, which differs from any size and so ends here too.
  if (got != static_cast<zip_int64_t>(bytes.size())) throw std::runtime_error("zip read: short");
  return bytes;
}

}  // namespace testing_support
