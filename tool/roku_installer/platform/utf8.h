// UTF-8 decoding of bytes that came from outside.
//
// Text in the program is std::string holding valid UTF-8. decodeStrict checks
// bytes and fails on the first malformed sequence; decodeLenient replaces each
// malformed sequence (including a cut-off one at the end) by U+FFFD, the way
// the WHATWG decoder does (maximal subparts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::utf8 {

// The bytes as text; throws FormatError when they are not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF included).
std::string decodeStrict(std::string_view bytes);

// The bytes as text, each malformed sequence replaced by U+FFFD.
std::string decodeLenient(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool isValid(std::string_view bytes);

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF, not a
// surrogate) to `out`.
void append(std::string& out, std::uint32_t cp);

// Number of code points in valid UTF-8 text.
std::size_t length(std::string_view text);

// The first n code points of valid UTF-8 text (the whole text when shorter).
std::string_view prefix(std::string_view text, std::size_t n);

// Bytes from the network made fit to show to a person (on a terminal or in
// the page): decoded leniently, then every character that could move the
// cursor, reorder or hide text, or fake a line becomes U+FFFD. These are the
// control characters C0 (U+0000 to U+001F), DEL and C1 (U+0080 to U+009F);
// the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069); the zero-width and invisible characters (U+200B to
// U+200F, U+2060 to U+2064, U+FEFF); the line and paragraph separators
// (U+2028, U+2029); and the tag characters (U+E0000 to U+E007F). A line feed
// is kept when `keepLineFeeds` is set (the lines of the player's console).
std::string displaySafe(std::string_view bytes, bool keepLineFeeds = false);

// Valid UTF-8 text with every code point outside printable ASCII (U+0020 to
// U+007E) written as "?", one for each: for a terminal whose character set is
// not UTF-8. A line feed is kept when `keepLineFeeds` is set.
std::string printableAscii(std::string_view text, bool keepLineFeeds = false);

}  // namespace platform::utf8
