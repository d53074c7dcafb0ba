#include "ui/request_values.h"

#include <cstdint>

#include <boost/json/serialize.hpp>
#include <boost/regex.hpp>

#include "ui/format_failure.h"

namespace ui::internal {
namespace {

// The code point that starts at text[i] (valid UTF-8) and its length.
std::pair<std::uint32_t, std::size_t> codePointAt(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > text.size()) n = 1;
  std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, n};
}

// White space and line ends as the page's own language trims them.
bool isSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, n] = codePointAt(text, begin);
    if (!isSpace(cp)) break;
    begin += n;
  }
  // Walk forward, remembering where the last non-space code point ends.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto [cp, n] = codePointAt(text, i);
    i += n;
    if (!isSpace(cp)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string memberText(const boost::json::object& request, std::string_view key) {
  const auto* value = request.if_contains(key);
  if (!value || value->is_null()) return {};
  if (value->is_string()) return std::string(value->get_string());
  return boost::json::serialize(*value);
}

std::string normaliseHost(const boost::json::object& request) {
  // ^ and $ at the ends of the whole text only, and "." not across a line
  // end, as the page's own regular expressions behave.
  const auto flags =
      boost::regex_constants::match_single_line | boost::regex_constants::match_not_dot_newline |
      boost::regex_constants::format_first_only;
  static const boost::regex scheme("^https?://");
  static const boost::regex rest("[/:].*$");
  static const boost::regex valid("[A-Za-z0-9][A-Za-z0-9.\\-]*");

  std::string host = trim(memberText(request, "host"));
  host = boost::regex_replace(host, scheme, "", flags);
  host = boost::regex_replace(host, rest, "", flags);
  if (host.empty() || !boost::regex_match(host, valid)) {
    throw FormatFailure("That is not an address. Use something like 192.168.1.40.");
  }
  return host;
}

}  // namespace ui::internal
