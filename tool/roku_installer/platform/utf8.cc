#include "platform/utf8.h"

#include <cstdint>

#include "platform/errors.h"

namespace platform::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at the start of `s`, or 0 when it is
// malformed; `consumed` is then the length of the maximal subpart to replace
// (at least 1).
std::size_t validSequence(std::string_view s, std::size_t& consumed) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t c = b(0);
  consumed = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return 0;
    const std::uint8_t x = b(i);
    if (x < lo || x > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    consumed = i + 1;
  }
  return need + 1;
}

// The code point of the valid sequence of `n` bytes at the start of `s`.
std::uint32_t codePoint(std::string_view s, std::size_t n) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i])); };
  if (n == 1) return b(0);
  std::uint32_t cp = b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

// Characters that can move the cursor, reorder or hide text, or start a line.
bool unsafeToShow(std::uint32_t cp) {
  // U+00AD (soft hyphen) and U+061C (Arabic letter mark) are invisible
  // format characters: they can hide or reorder what the user reads.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x00AD || cp == 0x061C ||
         (cp >= 0x200B && cp <= 0x200F) ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF ||
         (cp >= 0xE0000 && cp <= 0xE007F);
}

}  // namespace

bool isValid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed;
    const std::size_t n = validSequence(bytes.substr(i), consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decodeStrict(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed;
    const std::size_t n = validSequence(bytes.substr(i), consumed);
    if (n == 0) {
      throw FormatError("invalid UTF-8 at byte " + std::to_string(i));
    }
    i += n;
  }
  return std::string(bytes);
}

std::string decodeLenient(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for ASCII runs.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<std::uint8_t>(bytes[j]) < 0x80) ++j;
    out.append(bytes.substr(i, j - i));
    i = j;
    if (i >= bytes.size()) break;
    std::size_t consumed;
    const std::size_t n = validSequence(bytes.substr(i), consumed);
    if (n == 0) {
      out.append(kReplacement);
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) {
    if ((static_cast<std::uint8_t>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view prefix(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string displaySafe(std::string_view bytes, bool keepLineFeeds) {
  const std::string text = decodeLenient(bytes);
  const std::string_view view = text;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < view.size()) {
    std::size_t consumed;
    const std::size_t n = validSequence(view.substr(i), consumed);  // never 0 here
    const std::uint32_t cp = codePoint(view.substr(i), n);
    if (cp == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (unsafeToShow(cp)) {
      out.append(kReplacement);
    } else {
      out.append(view.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string printableAscii(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else if (c == '\n' && keepLineFeeds) {
      out += '\n';
    } else if ((c & 0xC0) != 0x80) {
      out += '?';  // one for each code point: continuation bytes add nothing
    }
  }
  return out;
}

}  // namespace platform::utf8
