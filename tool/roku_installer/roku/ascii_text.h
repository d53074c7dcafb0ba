// ASCII white space in the players' texts (device information, a channel's
// manifest): what counts as it, and a text without it at either end.
#pragma once

#include <string_view>

namespace roku::internal {

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace roku::internal
