/*
 * Opens the zip from memory and walks its entries by index, gathering their bytes in a map. The
 * first entry that fails ends the walk and discards what was gathered, so a caller never gets a
 * partial map.
 */
#include "support/zip_unpack.h"

#include <zip.h>

namespace testing_support {

std::optional<std::map<std::string, std::string>> unzipAll(const std::string& zip,
                                                           bool storedOnly) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);
    return std::nullopt;
  }
  std::map<std::string, std::string> entries;
  bool ok = true;
  for (zip_int64_t i = 0; ok && i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_file_t* file = nullptr;
    // The order matters: `st` is read only after a successful stat, and the file is opened last,
    // so the break leaves none open.
    ok = zip_stat_index(archive, index, 0, &st) == 0 && st.name != nullptr &&
         (!storedOnly || st.comp_method == ZIP_CM_STORE) &&
         (file = zip_fopen_index(archive, index, 0)) != nullptr;
    if (!ok) break;
    std::string content;
    char chunk[4096];
    zip_int64_t n;
    while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
      content.append(chunk, static_cast<std::size_t>(n));
    }
    // 0 is the end of the entry, -1 an error such as a checksum mismatch.
    ok = n == 0;
    zip_fclose(file);
    entries[st.name] = content;
  }
  // Closes without writing and frees the source too.
  zip_discard(archive);
  if (!ok) return std::nullopt;
  return entries;
}

}  // namespace testing_support
