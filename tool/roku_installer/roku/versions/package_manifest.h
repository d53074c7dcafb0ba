// What a channel package says of itself: its manifest (the file "manifest"
// at the zip's top) read as channel_version.h says. Only that entry is
// unpacked, and only up to kManifestLimit; a package whose manifest cannot be
// read, or is larger, says nothing (no title, no version). Never fails.
#pragma once

#include <cstddef>
#include <string_view>

#include "roku/versions/channel_version.h"

namespace roku {

constexpr std::size_t kManifestLimit = 64 * 1024;

ManifestFacts packageManifest(std::string_view zip);

}  // namespace roku
