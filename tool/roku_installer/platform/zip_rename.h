// A zip held in memory written again with some entries renamed and others
// left out, the entries' data copied as it is (nothing unpacked or packed
// again, so stored and compressed entries alike keep their bytes, and no
// compression library is needed: the same code serves POSIX and Windows).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// For each entry's name as stored in the central directory: the name it
// gets in the new zip, or none to leave the entry out.
using ZipEntryRename = std::function<std::optional<std::string>(std::string_view storedName)>;

// The new zip: the kept entries in the central directory's order, each with
// a local header rebuilt from the directory's record (sizes and checksum in
// the header, no data descriptor after the data), the entries' compressed
// bytes copied unchanged, and Info-ZIP's Unicode path field dropped (it
// names the entry as it was). None when the zip cannot be rewritten this
// way: no end record, a directory or an entry's data outside the bytes, an
// archive on several disks, ZIP64 records (channels are far below their
// sizes), or a new name longer than a zip name can be.
std::optional<std::string> renameZipEntries(std::string_view zip, const ZipEntryRename& rename);

}  // namespace platform
