// The names in a zip's central directory, read from memory without
// unpacking anything (for the package check).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The entry names in the order of the zip's central directory, as UTF-8:
// names marked as UTF-8, or that are valid UTF-8, are taken as they are;
// others are read as CP437, as zip tools do, and anything still invalid
// becomes U+FFFD. None when the directory cannot be read (no end record, a
// directory outside the bytes or cut short, an archive on several disks).
//
// POSIX (zip_names_posix.cc): libzip. Windows (zip_names_windows.cc), where
// there is no libzip: a reader of its own that follows the same rules,
// tested on Linux against libzip (zip_names_windows_test.cc).
std::optional<std::vector<std::string>> zipEntryNames(std::string_view zip);

}  // namespace platform
