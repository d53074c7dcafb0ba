// For tests: a checked package made from bytes at hand, kept as the program
// keeps its own (a private file, removed with the last copy), its manifest
// read as the check reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "roku/package/package_file.h"
#include "roku/package/release_download.h"
#include "roku/versions/package_manifest.h"

namespace roku {

inline ChannelPackage testPackage(std::string_view bytes, std::string name, std::string tag,
                                  std::optional<std::string> note = std::nullopt) {
  return ChannelPackage{privatePackageFile("test", bytes), std::move(name), std::move(tag),
                        std::move(note), packageManifest(bytes)};
}

}  // namespace roku
