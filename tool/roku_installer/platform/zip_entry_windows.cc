#include "platform/zip_entry.h"

// No inflater on this build yet: the package's version stays unknown, which
// every caller already handles (no version line, the install goes on).

namespace platform {

std::optional<std::string> zipEntry(std::string_view, std::string_view, std::size_t) {
  return std::nullopt;
}

}  // namespace platform
