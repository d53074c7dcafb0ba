#include "roku/player/install_page.h"

#include <cstdint>
#include <optional>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/regex.hpp>

#include "platform/utf8.h"

namespace roku {
namespace internal {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// White space as the page rules know it (the \s of the patterns).
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text[at...] begins with `word` (given in lower case), ignoring case.
bool hasWordAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(text[at + i]) != word[i]) return false;
  }
  return true;
}

// The first position at or after a query position where `test` holds, for
// queries that never go backwards: every position is tested at most once
// over all queries, which keeps the scans below linear on hostile pages.
template <class Test>
class NextMatch {
 public:
  NextMatch(std::size_t size, Test test) : size_(size), test_(std::move(test)) {}

  std::size_t from(std::size_t pos) {
    if (searched_ && pos >= searchedFrom_ && (found_ == npos || pos <= found_)) return found_;
    std::size_t i = pos;
    while (i < size_ && !test_(i)) ++i;
    searched_ = true;
    searchedFrom_ = pos;
    found_ = i < size_ ? i : npos;
    return found_;
  }

 private:
  std::size_t size_;
  Test test_;
  bool searched_ = false;
  std::size_t searchedFrom_ = 0;
  std::size_t found_ = npos;
};

// The end of a closing tag "</name\s*>" (name in any case) at `at`, or npos.
std::size_t closingTagEnd(std::string_view html, std::size_t at, std::string_view name) {
  if (at + 1 >= html.size() || html[at] != '<' || html[at + 1] != '/') return npos;
  if (!hasWordAt(html, at + 2, name)) return npos;
  std::size_t i = at + 2 + name.size();
  while (i < html.size() && isSpace(html[i])) ++i;
  return i < html.size() && html[i] == '>' ? i + 1 : npos;
}

// A script or style element as the visible-text rule removes it: the
// non-overlapping, leftmost matches of
//   <(script|style)\b[^>]*>.*?</\1\s*>
// (without regard to case, "." matching line ends too).
struct RawElement {
  std::size_t begin;
  std::size_t contentBegin;
  std::size_t contentEnd;
  std::size_t end;
  bool script;
};

std::vector<RawElement> rawElements(std::string_view html) {
  std::vector<RawElement> elements;
  NextMatch tagEnd(html.size(), [html](std::size_t i) { return html[i] == '>'; });
  NextMatch scriptClose(html.size(),
                        [html](std::size_t i) { return closingTagEnd(html, i, "script") != npos; });
  NextMatch styleClose(html.size(),
                       [html](std::size_t i) { return closingTagEnd(html, i, "style") != npos; });
  std::size_t i = 0;
  while ((i = html.find('<', i)) != npos) {
    const bool script = hasWordAt(html, i + 1, "script");
    if (!script && !hasWordAt(html, i + 1, "style")) {
      ++i;
      continue;
    }
    const std::string_view name = script ? "script" : "style";
    const std::size_t nameEnd = i + 1 + name.size();
    if (nameEnd < html.size() && isWordChar(html[nameEnd])) {
      ++i;
      continue;
    }
    const std::size_t open = tagEnd.from(nameEnd);
    if (open == npos) break;  // no ">" anywhere after: nothing more can match
    const std::size_t close = script ? scriptClose.from(open + 1) : styleClose.from(open + 1);
    if (close == npos) {
      ++i;
      continue;
    }
    const std::size_t end = closingTagEnd(html, close, name);
    elements.push_back({i, open + 1, close, end, script});
    i = end;
  }
  return elements;
}

std::string plainTextOf(std::string_view html, const std::vector<RawElement>& elements) {
  // Script and style elements become one space each.
  std::string withoutRaw;
  withoutRaw.reserve(html.size());
  std::size_t at = 0;
  for (const RawElement& element : elements) {
    withoutRaw.append(html.substr(at, element.begin - at));
    withoutRaw += ' ';
    at = element.end;
  }
  withoutRaw.append(html.substr(at));

  // Every tag "<[^>]*>" becomes one space.
  const std::string_view text = withoutRaw;
  std::string withoutTags;
  withoutTags.reserve(text.size());
  NextMatch tagEnd(text.size(), [text](std::size_t i) { return text[i] == '>'; });
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t lt = text.find('<', i);
    if (lt == npos) break;
    const std::size_t gt = tagEnd.from(lt + 1);
    if (gt == npos) break;  // a "<" without a later ">" is text, and so is the rest
    withoutTags.append(text.substr(i, lt - i));
    withoutTags += ' ';
    i = gt + 1;
  }
  withoutTags.append(text.substr(i));
  return collapseSpaces(withoutTags);
}

// --- The player's messages inside script elements --------------------------

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `count` hex digits at text[at...], or none.
std::optional<std::uint32_t> hexAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at > text.size() || text.size() - at < count) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = hexValue(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

constexpr std::uint32_t kReplacementChar = 0xFFFD;

bool isHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct Literal {
  std::string value;
  std::size_t end;  // just past the closing quote
};

// Reads the quoted JavaScript string literal whose opening quote is at
// text[at], decoding its escapes. None when it does not end before the end of
// the text or a line end (a script the browser would reject).
std::optional<Literal> readLiteral(std::string_view text, std::size_t at) {
  const char quote = text[at];
  std::string out;
  std::size_t i = at + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == quote) return Literal{std::move(out), i + 1};
    if (c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\n': break;  // line continuation
      case '\r':
        if (i < text.size() && text[i] == '\n') ++i;
        break;
      case 'x':
        if (const auto value = hexAt(text, i, 2)) {
          platform::utf8::append(out, *value);
          i += 2;
        } else {
          out += 'x';
        }
        break;
      case 'u': {
        std::optional<std::uint32_t> unit;
        if (i < text.size() && text[i] == '{') {
          const std::size_t close = text.find('}', i);
          if (close != npos && close - i >= 2 && close - i <= 9) {
            unit = hexAt(text, i + 1, close - i - 1);
            if (unit && *unit <= 0x10FFFF) {
              i = close + 1;
            } else {
              unit.reset();
            }
          }
        } else if ((unit = hexAt(text, i, 4))) {
          i += 4;
          if (isHighSurrogate(*unit) && i + 1 < text.size() && text[i] == '\\' &&
              text[i + 1] == 'u') {
            const auto low = hexAt(text, i + 2, 4);
            if (low && isLowSurrogate(*low)) {
              unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
              i += 6;
            }
          }
        }
        if (!unit) {
          out += 'u';
        } else if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
          platform::utf8::append(out, kReplacementChar);
        } else {
          platform::utf8::append(out, *unit);
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {  // legacy octal escape, at most \377
          std::uint32_t value = static_cast<std::uint32_t>(e - '0');
          for (int n = 0; n < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n) {
            const std::uint32_t next = value * 8 + static_cast<std::uint32_t>(text[i] - '0');
            if (next > 0xFF) break;
            value = next;
            ++i;
          }
          platform::utf8::append(out, value);
        } else if (e == '\xE2' && i + 1 < text.size() && text[i] == '\x80' &&
                   (text[i + 1] == '\xA8' || text[i + 1] == '\xA9')) {
          i += 2;  // line continuation over U+2028 or U+2029
        } else {
          // \' \" \\ \/ and every other character stand for themselves (the
          // remaining bytes of a multi-byte character follow as they are).
          out += e;
        }
        break;
    }
  }
  return std::nullopt;
}

std::size_t skipSpaces(std::string_view text, std::size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// The "text" of every entry of the "messages" list of a JSON object.
void appendJsonMessages(std::string_view json, std::vector<std::string>& out) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::system::error_code ec;
  const boost::json::value document = boost::json::parse(json, ec, {}, options);
  if (ec) return;
  const boost::json::object* object = document.if_object();
  if (!object) return;
  const auto messages = object->find("messages");
  if (messages == object->end()) return;
  const boost::json::array* list = messages->value().if_array();
  if (!list) return;
  for (const boost::json::value& entry : *list) {
    const boost::json::object* message = entry.if_object();
    if (!message) continue;
    const auto text = message->find("text");
    if (text == message->end()) continue;
    if (const boost::json::string* s = text->value().if_string()) out.emplace_back(*s);
  }
}

constexpr std::string_view kJsonParse = "JSON.parse(";
constexpr std::string_view kSetContent = "Set message content";

// The start of the next quoted 'Set message content' (either quote) at or
// after `from`, or npos.
std::size_t findSetContent(std::string_view script, std::size_t from) {
  std::size_t k = from + 1;
  while ((k = script.find(kSetContent, k)) != npos) {
    const char quote = script[k - 1];
    const std::size_t after = k + kSetContent.size();
    if ((quote == '\'' || quote == '"') && after < script.size() && script[after] == quote) {
      return k - 1;
    }
    ++k;
  }
  return npos;
}

void appendScriptMessages(std::string_view script, std::vector<std::string>& out) {
  std::size_t pos = 0;
  std::size_t nextParse = script.find(kJsonParse);
  std::size_t nextSet = findSetContent(script, 0);
  while (nextParse != npos || nextSet != npos) {
    if (nextParse < nextSet) {
      pos = nextParse + kJsonParse.size();
      const std::size_t q = skipSpaces(script, pos);
      if (q < script.size() && (script[q] == '\'' || script[q] == '"')) {
        const auto literal = readLiteral(script, q);
        if (!literal) return;
        const std::size_t close = skipSpaces(script, literal->end);
        if (close < script.size() && script[close] == ')') {
          appendJsonMessages(literal->value, out);
        }
        pos = literal->end;
      }
    } else {
      pos = nextSet + kSetContent.size() + 2;
      std::size_t q = skipSpaces(script, pos);
      if (q < script.size() && script[q] == ',') {
        q = skipSpaces(script, q + 1);
        if (q < script.size() && (script[q] == '\'' || script[q] == '"')) {
          auto literal = readLiteral(script, q);
          if (!literal) return;
          out.push_back(std::move(literal->value));
          pos = literal->end;
        }
      }
    }
    if (nextParse != npos && nextParse < pos) nextParse = script.find(kJsonParse, pos);
    if (nextSet != npos && nextSet < pos) nextSet = findSetContent(script, pos);
  }
}

std::vector<std::string> messagesOf(std::string_view html, const std::vector<RawElement>& elements) {
  std::vector<std::string> messages;
  for (const RawElement& element : elements) {
    if (!element.script) continue;
    appendScriptMessages(
        html.substr(element.contentBegin, element.contentEnd - element.contentBegin), messages);
  }
  return messages;
}

}  // namespace

std::string collapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (const char c : text) {
    if (isSpace(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

std::string plainText(std::string_view html) { return plainTextOf(html, rawElements(html)); }

std::vector<std::string> playerMessages(std::string_view html) {
  return messagesOf(html, rawElements(html));
}

std::string pageText(std::string_view html) {
  const std::vector<RawElement> elements = rawElements(html);
  std::string text = plainTextOf(html, elements);
  for (const std::string& message : messagesOf(html, elements)) {
    text += ' ';
    text += message;
  }
  return collapseSpaces(text);
}

std::string snippet(std::string_view body) {
  const std::string text = pageText(body);
  if (text.empty()) return {};
  constexpr std::size_t kLimit = 160;
  std::string shown;
  if (platform::utf8::length(text) > kLimit) {
    shown = std::string(platform::utf8::prefix(text, kLimit)) + "...";
  } else {
    shown = text;
  }
  return " (\"" + shown + "\")";
}

}  // namespace internal
}  // namespace roku
