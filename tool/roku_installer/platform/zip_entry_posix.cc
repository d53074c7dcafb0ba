#include "platform/zip_entry.h"

#include <memory>
#include <string>

#include <zip.h>

#include "platform/zip_archive_posix.h"

namespace platform {
namespace {

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::optional<std::string> zipEntry(std::string_view zip, std::string_view name,
                                    std::size_t limit) {
  const internal::ZipArchive archive = internal::openZipInMemory(zip);
  if (!archive) return std::nullopt;
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive.get(), wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  std::unique_ptr<zip_file_t, FileClose> file(
      zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::nullopt;
  // Read until the end, but one byte past the limit at most: the declared
  // size is the archive's word, not a fact.
  std::string out;
  char buffer[8192];
  while (true) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

}  // namespace platform
