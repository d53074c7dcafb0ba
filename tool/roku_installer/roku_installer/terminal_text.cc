/*
 * Filters text in at most two passes, the second only for a terminal without UTF-8; the
 * two-argument overload asks the platform which case holds.
 */
#include "roku_installer/terminal_text.h"

#include "platform/terminal.h"
#include "platform/utf8.h"

namespace cli {

std::string terminalSafe(std::string_view text, bool keepLineFeeds, bool utf8Terminal) {
  std::string safe = platform::utf8::displaySafe(text, keepLineFeeds);
  // An ESC is already U+FFFD here, three bytes, and leaves as one "?".
  if (!utf8Terminal) safe = platform::utf8::printableAscii(safe, keepLineFeeds);
  return safe;
}

std::string terminalSafe(std::string_view text, bool keepLineFeeds) {
  return terminalSafe(text, keepLineFeeds, platform::terminal::charsetIsUtf8());
}

}  // namespace cli
