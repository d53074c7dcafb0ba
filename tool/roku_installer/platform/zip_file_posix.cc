#include "platform/zip_file.h"

#include <memory>

#include <zip.h>

#include "platform/errors.h"
#include "platform/utf8.h"
#include "platform/zip_archive_posix.h"

// libzip reads the directory and the entry from the file itself.

namespace platform {
namespace {

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::optional<std::vector<std::string>> names(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) return std::nullopt;
    out.push_back(utf8::decodeLenient(name));
  }
  return out;
}

// Read one byte past the limit at most: the declared size is the archive's
// word, not a fact.
std::optional<std::string> entry(zip_t* archive, std::string_view name, std::size_t limit) {
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  std::unique_ptr<zip_file_t, FileClose> file(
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

}  // namespace

ZipFileReading readZipFile(const std::string& path, std::size_t maxEntries,
                           std::string_view wanted, std::size_t entryLimit) {
  ZipFileReading out;
  const auto count = internal::zipFileEntryCount(path);
  if (count && *count > maxEntries) {
    out.tooManyEntries = true;
    return out;
  }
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
  if (out.names) out.entry = entry(archive.get(), wanted, entryLimit);
  return out;
}

}  // namespace platform
