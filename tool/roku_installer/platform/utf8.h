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

}  // namespace platform::utf8
