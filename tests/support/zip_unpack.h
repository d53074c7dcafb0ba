// Zips read back by libzip, the reference reader of the tests (Linux only):
// what a zip the program wrote holds, as another reader sees it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testing_support {

// Every entry of `zip` by name, with its content, unpacked by libzip after
// its consistency check; none when libzip cannot open the archive or unpack
// an entry (a wrong checksum among others), or, with `storedOnly`, when any
// entry is compressed.
std::optional<std::map<std::string, std::string>> unzipAll(const std::string& zip,
                                                           bool storedOnly = false);

}  // namespace testing_support
