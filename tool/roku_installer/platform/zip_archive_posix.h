// A zip opened read-only with libzip, and one of its entries read: the
// parts that the readers of a zip in memory and of a zip file share (POSIX
// forms only; the Windows build has readers of its own).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The bytes of the entry called `name`; none when there is no such entry,
// it cannot be read, or it holds more than `limit` bytes. Read until the
// end, but one byte past the limit at most: the declared size is the
// archive's word, not a fact.
inline std::optional<std::string> readZipEntry(zip_t* archive, std::string_view name,
                                               std::size_t limit) {
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  const std::unique_ptr<zip_file_t, ZipFileClose> file(
      zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::nullopt;
  std::string out;
  char buffer[8192];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

}  // namespace platform::internal
