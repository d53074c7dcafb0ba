// Text from the network on its way to the user's terminal.
//
// Device names, model names, installer messages and console lines come from
// whatever answers on the local network. Written to a terminal unchanged, they
// could carry control sequences (cursor moves, colour changes, title changes,
// fake prompts). Every such text goes through terminalSafe() first.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` with every control character replaced by U+FFFD: C0 (U+0000 to
// U+001F), DEL (U+007F) and C1 (U+0080 to U+009F, the two bytes C2 80 to
// C2 9F). Line feeds are kept when `keepLineFeeds` is set (the lines of the
// player's console), and replaced otherwise. Everything else is copied as it
// is.
std::string terminalSafe(std::string_view text, bool keepLineFeeds = false);

}  // namespace cli
