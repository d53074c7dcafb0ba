// One entry of a zip held in memory, unpacked on its own (for reading a
// channel's manifest without unpacking the rest).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes of the entry named exactly `name` (its name as stored), unpacked;
// none when the archive cannot be read, has no such entry, the entry cannot
// be unpacked (an unknown method, damaged data, encryption) or unpacks to
// more than `limit` bytes. Never fails. Only that one entry is unpacked, and
// never beyond `limit` + 1 bytes.
//
// POSIX (zip_entry_posix.cc): libzip. Windows (zip_entry_windows.cc), where
// there is no libzip: a reader of its own for stored and deflated entries
// (no ZIP64), tested on Linux against libzip (zip_entry_windows_test.cc).
std::optional<std::string> zipEntry(std::string_view zip, std::string_view name,
                                    std::size_t limit);

}  // namespace platform
