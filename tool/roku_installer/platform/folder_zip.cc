/*
 * Lists the files of a folder and packs them, uncompressed, into a zip held in memory. folderFiles
 * walks the tree and gives sorted relative names with sizes, from which storedZipSize works out
 * the length without reading any content. storedZipOfFiles then reads each file again and grows
 * two strings side by side, the entries and the central directory, which it joins and closes with
 * the end record. File system errors in listing and reading are thrown as FileSystemError, while a
 * zip that would break a limit comes back as none.
 */
#include "platform/folder_zip.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/zip_records.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace zip_records;

// 1980-01-01 00:00, the earliest date a zip can hold: every entry gets it,
// so that the same folder packs to the same bytes (a player reads no dates).
constexpr std::uint16_t kDate = (0 << 9) | (1 << 5) | 1;
// In the zip format, bit 11 of an entry's flags says that its name is UTF-8.
constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint64_t kLargestZip = 0xffffffff;

// Paths are UTF-8 strings throughout the program; std::filesystem takes
// them as such only from char8_t (on Windows a plain string would be read
// in the ANSI code page).
fs::path pathOf(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The generic form separates with '/' on Windows too, as names inside a zip must.
std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// What one stored entry adds to the zip: its local header, name and data,
// and its central record with the name again.
std::uint64_t storedEntrySize(std::string_view name, std::uint64_t size) {
  // For the name "a/b" and 10 bytes of data this is both headers plus 2 * 3 + 10 = 16.
  return kLocalSize + kCentralSize + 2 * name.size() + size;
}

[[noreturn]] void fail(const std::error_code& error) {
  std::string message = error.message();
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  throw FileSystemError(message);
}

}  // namespace

bool isFolder(const std::string& path) {
  std::error_code error;
  // With the error_code overload a missing or unreadable path answers false instead of throwing.
  return fs::is_directory(pathOf(path), error);
}

bool holdsFile(const std::string& folder, std::string_view name) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a regular file does not count.
  return fs::is_regular_file(fs::symlink_status(pathOf(folder) / pathOf(name), error));
}

std::vector<std::string> subfolders(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator it(pathOf(folder), error);
  if (error) fail(error);
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) fail(error);
    if (fs::is_directory(it->symlink_status(error))) names.push_back(utf8Of(it->path().filename()));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check. Without this one a partial list would pass for a whole one.
  if (error) fail(error);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<FolderFile> folderFiles(const std::string& folder, const FolderKeep& keep, std::size_t maxFiles) {
  const fs::path root = pathOf(folder);
  std::error_code error;
  // Without follow_directory_symlink: a link to a folder is not entered.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  if (error) fail(error);
  std::vector<FolderFile> files;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) fail(error);
    const fs::file_status status = it->symlink_status(error);
    if (error) fail(error);
    const std::string name = utf8Of(it->path().lexically_relative(root));
    if (fs::is_directory(status)) {
      // Must happen before the increment, which is what would descend. Nothing below a refused
      // folder is then offered to `keep`.
      if (!keep(name, true)) it.disable_recursion_pending();
    } else if (fs::is_regular_file(status) && keep(name, false)) {
      const std::uintmax_t size = it->file_size(error);
      if (error) fail(error);
      files.push_back({name, size});
      // Stops with one file too many, so a result of maxFiles + 1 entries tells the caller that
      // the limit was passed.
      if (files.size() > maxFiles) break;
    }
  }
  if (error) fail(error);
  // Directory order is unspecified; sorting makes the packed bytes independent of it.
  std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
  return files;
}

std::uint64_t storedZipSize(const std::vector<FolderFile>& files) {
  std::uint64_t size = kEndSize;
  for (const FolderFile& file : files) size += storedEntrySize(file.name, file.size);
  return size;
}

std::optional<std::string> storedZipOfFiles(const std::string& folder, const std::vector<FolderFile>& files,
                                            std::uint64_t limit, std::size_t atLeast) {
  // The end record counts entries in 16 bits, so 65,535 is the most it can state.
  if (files.size() > 0xffff) return std::nullopt;
  // Capping the limit at 32 bits is what keeps the casts of sizes and offsets below from losing
  // anything.
  limit = std::min(limit, kLargestZip);
  std::string data;
  std::string directory;
  for (const FolderFile& file : files) {
    if (file.name.size() > 0xffff) return std::nullopt;
    const std::string content = readFile(folder + "/" + file.name);
    // Uses the length just read, not the listed one, as the file may have changed since. Counting
    // the end record each time makes this the size of a complete zip ending with this entry.
    const std::uint64_t grown =
        data.size() + directory.size() + storedEntrySize(file.name, content.size()) + kEndSize;
    if (grown > limit) return std::nullopt;
    EntryFields fields;
    fields.versionNeeded = 20;
    fields.flags = std::any_of(file.name.begin(), file.name.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
                       ? kUtf8Flag
                       : 0;
    fields.method = 0;
    fields.date = kDate;
    fields.crc = crc32(content);
    fields.packedSize = static_cast<std::uint32_t>(content.size());
    fields.size = static_cast<std::uint32_t>(content.size());
    // Taken before the header is appended: the central record must point to where the local header
    // starts, 0 for the first entry.
    const auto localAt = static_cast<std::uint32_t>(data.size());
    appendLocalHeader(data, fields, file.name, {});
    data.append(content);
    appendCentralRecord(directory, fields, file.name, {}, {}, localAt);
  }
  const std::size_t size = data.size() + directory.size() + kEndSize;
  // Pads with spaces in the zip's comment: a size of 300 with atLeast 1000 gives 700. The
  // comparison keeps the unsigned subtraction from wrapping, and the 16-bit comment length caps
  // the padding at 65,535, so a larger gap leaves the zip shorter than atLeast.
  const std::string comment(std::min<std::size_t>(atLeast > size ? atLeast - size : 0, 0xffff), ' ');
  if (size + comment.size() > limit) return std::nullopt;
  std::string out = std::move(data);
  const auto directoryAt = static_cast<std::uint32_t>(out.size());
  out.append(directory);
  appendEndRecord(out, static_cast<std::uint16_t>(files.size()), static_cast<std::uint32_t>(directory.size()),
                  directoryAt, comment);
  return out;
}

}  // namespace platform
