/*
 * Reads a multipart/form-data body into its parts. A caller first gets the boundary from the
 * content type with multipartBoundary, then hands it with the whole body to parseMultipart. Both
 * rely on splitParams to take apart header values with parameters. The reading is strict:
 * malformed input throws MultipartError, and no partial list of parts is returned.
 */
#include "roku_sim/multipart.h"

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// characters pass as unsigned char, since tolower is undefined for negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits "value; a=b; c=\"d\"" into the value and its parameters (names in
// lower case). Quoted strings may hold ';' and backslash escapes.
struct HeaderValue {
  std::string value;
  std::vector<std::pair<std::string, std::string>> params;

  // The first parameter of that name wins. `name` must be in lower case, as the stored names are.
  std::optional<std::string> param(std::string_view name) const {
    for (const auto& [k, v] : params) {
      if (k == name) return v;
    }
    return std::nullopt;
  }
};

// For `form-data; name="a;b"` the value is "form-data" and the one parameter is name with "a;b".
// `what` names the header in the error messages.
HeaderValue splitParams(std::string_view text, const char* what) {
  HeaderValue out;
  // Without a ';' this is npos: the whole text becomes the value and the loop is skipped.
  std::size_t i = text.find(';');
  out.value = std::string(trim(text.substr(0, i)));
  while (i != std::string_view::npos && i < text.size()) {
    ++i;  // past ';'
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // A ';' at the very end, with nothing after it, is accepted.
    if (i >= text.size()) break;
    const std::size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) throw MultipartError(std::string("bad parameter in ") + what);
    std::string name(trim(text.substr(i, eq - i)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    i = eq + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash is dropped and the character after it kept as it is, so an escaped quote
        // does not close the string.
        if (c == '\\' && i < text.size()) {
          value += text[i++];
        } else {
          value += c;
        }
      }
      if (!closed) throw MultipartError(std::string("unterminated quoted parameter in ") + what);
      // Leaves `i` on the next ';' or at the end, which is where the outer loop expects it; blanks
      // alone may stand in between.
      while (i < text.size() && text[i] != ';') {
        if (text[i] != ' ' && text[i] != '\t') {
          throw MultipartError(std::string("text after a quoted parameter in ") + what);
        }
        ++i;
      }
    } else {
      const std::size_t end = text.find(';', i);
      value = std::string(trim(text.substr(i, end == std::string_view::npos ? end : end - i)));
      // npos after the last parameter, which ends the outer loop.
      i = end;
    }
    if (name.empty()) throw MultipartError(std::string("bad parameter in ") + what);
    out.params.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace

std::string multipartBoundary(std::string_view contentType) {
  const HeaderValue v = splitParams(contentType, "content-type");
  if (!iequals(v.value, "multipart/form-data")) {
    throw MultipartError("content type is not multipart/form-data");
  }
  const auto boundary = v.param("boundary");
  if (!boundary) throw MultipartError("no boundary");
  // RFC 2046: 1 to 70 characters, not ending in a space.
  if (boundary->empty() || boundary->size() > 70 || boundary->back() == ' ') {
    throw MultipartError("bad boundary");
  }
  return *boundary;
}

// Walks the body from delimiter to delimiter. At the top of each round `pos` stands just past a
// boundary, where "--" ends the list and a line end opens another part. What follows the closing
// "--" is not looked at.
std::vector<FormPart> parseMultipart(std::string_view body, std::string_view boundary) {
  const std::string dash = "--" + std::string(boundary);
  // The CRLF before a boundary belongs to the delimiter and not to the content: "abc\r\n--B"
  // yields "abc", and a content's own last line end survives.
  const std::string delimiter = "\r\n" + dash;

  // The first delimiter stands at the very start or after a preamble's CRLF.
  std::size_t pos;
  if (body.substr(0, dash.size()) == dash) {
    pos = dash.size();
  } else {
    const std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) throw MultipartError("no boundary delimiter");
    pos = at + delimiter.size();
  }

  std::vector<FormPart> parts;
  for (;;) {
    // After a delimiter: "--" closes, else optional white space and CRLF.
    if (body.substr(pos, 2) == "--") return parts;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // Also catches a longer boundary that merely starts with ours: with "B", a line "--BX" ends up
    // here.
    if (body.substr(pos, 2) != "\r\n") throw MultipartError("bad delimiter line");
    pos += 2;

    const std::size_t headEnd = body.find("\r\n\r\n", pos);
    // A CRLF right here means a part without headers. It is tested before headEnd is used, as that
    // could lie in a later part; such a part then fails for want of a content-disposition.
    const std::size_t contentStart =
        body.substr(pos, 2) == "\r\n" ? pos + 2 : (headEnd == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : headEnd + 4);
    if (contentStart == std::string_view::npos) throw MultipartError("unterminated part headers");

    FormPart part;
    bool haveDisposition = false;
    std::string_view head = body.substr(pos, contentStart - pos);
    while (!head.empty()) {
      const std::size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
      // `head` includes the blank line that ends the headers, which shows up here as an empty
      // line.
      if (line.empty()) continue;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) throw MultipartError("bad part header");
      const std::string_view name = line.substr(0, colon);
      const std::string_view value = trim(line.substr(colon + 1));
      part.headers.emplace_back(std::string(name), std::string(value));
      if (iequals(name, "content-disposition")) {
        const HeaderValue d = splitParams(value, "content-disposition");
        if (!iequals(d.value, "form-data")) throw MultipartError("part is not form-data");
        const auto fieldName = d.param("name");
        if (!fieldName) throw MultipartError("part without a name");
        part.name = *fieldName;
        // Stays empty when there is no filename parameter, which tells a plain field from a file.
        part.filename = d.param("filename");
        haveDisposition = true;
      } else if (iequals(name, "content-type")) {
        part.contentType = std::string(value);
      }
    }
    if (!haveDisposition) throw MultipartError("part without content-disposition");

    // Searches from the content's start, so an empty content, with its delimiter right there,
    // gives empty data.
    const std::size_t end = body.find(delimiter, contentStart);
    if (end == std::string_view::npos) throw MultipartError("no closing delimiter");
    part.data = body.substr(contentStart, end - contentStart);
    parts.push_back(std::move(part));
    pos = end + delimiter.size();
  }
}

}  // namespace sim
