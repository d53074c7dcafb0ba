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

// `text` with every character that could act on the terminal or disguise
// the text replaced by U+FFFD (see platform::utf8::displaySafe: controls,
// bidirectional overrides and isolates, zero-width characters, separators,
// tags; a malformed UTF-8 sequence too). Line feeds are kept when
// `keepLineFeeds` is set (the lines of the player's console), and replaced
// otherwise. On a terminal whose character set is not UTF-8
// (`utf8Terminal` false) the result is printable ASCII only, "?" for every
// other character.
std::string terminalSafe(std::string_view text, bool keepLineFeeds, bool utf8Terminal);

// The same for this program's terminal (platform::terminal::charsetIsUtf8).
std::string terminalSafe(std::string_view text, bool keepLineFeeds = false);

}  // namespace cli
