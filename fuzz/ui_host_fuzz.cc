// The browser installer's address normalisation (the "host" member of a
// request object). The input is a request object when it is a JSON object,
// else the "host" member's value when it is any other JSON value, else the
// member as a text (decoded leniently).
//
// The result is checked against the rule it implements: the member as text,
// trimmed of white space (as the page's own language knows it), a leading
// lower-case "http://" or "https://" dropped, everything from the first "/"
// or ":" on cut off, and what is left a letter or digit followed by letters,
// digits, dots and hyphens; otherwise the address failure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "fuzz_check.h"
#include "platform/utf8.h"
#include "ui/format_failure.h"
#include "ui/request_values.h"

namespace {

constexpr std::string_view kAddressFailure = "That is not an address. Use something like 192.168.1.40.";

std::uint32_t codePointAt(std::string_view text, std::size_t i, std::size_t& n) {
  const auto b = static_cast<std::uint8_t>(text[i]);
  n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > text.size()) n = 1;
  std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  return cp;
}

// ECMAScript WhiteSpace and LineTerminator.
bool isJsSpace(std::uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trimJs(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    if (!isJsSpace(codePointAt(text, i, n))) {
      begin = std::min(begin, i);
      end = i + n;
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool isAddress(std::string_view host) {
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (host.empty() || !alnum(host.front())) return false;
  for (char c : host) {
    if (!alnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

std::string memberText(const boost::json::object& request) {
  const boost::json::value* v = request.if_contains("host");
  if (!v || v->is_null()) return {};
  if (const boost::json::string* s = v->if_string()) return std::string(*s);
  return boost::json::serialize(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  boost::json::object request;
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(input, ec);
  if (!ec && parsed.is_object()) {
    request = std::move(parsed.as_object());
  } else if (!ec) {
    request["host"] = std::move(parsed);
  } else {
    request["host"] = platform::utf8::decodeLenient(input);
  }

  std::optional<std::string> host;
  try {
    host = ui::internal::normaliseHost(request);
  } catch (const ui::internal::FormatFailure& e) {
    FUZZ_CHECK(std::string_view(e.what()) == kAddressFailure, e.what());
  }

  const std::string text = memberText(request);
  if (host) {
    FUZZ_CHECK(isAddress(*host), *host);
    FUZZ_CHECK(text.find(*host) != std::string::npos, *host);
  }

  // The rule in plain words. A line end or form feed left inside the trimmed
  // text is where regular-expression engines differ ("." does not cross it),
  // so the comparison leaves those texts out.
  std::string rest = trimJs(text);
  for (std::size_t i = 0, n = 0; i < rest.size(); i += n) {
    const std::uint32_t cp = codePointAt(rest, i, n);
    if (cp == '\n' || cp == '\r' || cp == '\f' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
      return 0;
    }
  }
  if (rest.starts_with("http://")) {
    rest.erase(0, 7);
  } else if (rest.starts_with("https://")) {
    rest.erase(0, 8);
  }
  rest = rest.substr(0, rest.find_first_of("/:"));
  if (isAddress(rest)) {
    FUZZ_CHECK(host && *host == rest, "expected " + rest + " from " + text);
  } else {
    FUZZ_CHECK(!host, "expected the address failure from " + text + ", got " + host.value_or(""));
  }
  return 0;
}
