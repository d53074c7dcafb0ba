// The simulated installer's own reader of multipart/form-data bodies
// (RFC 7578 over the RFC 2046 multipart syntax).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// A body or content type that cannot be read; what() says why.
class MultipartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FormPart {
  std::string name;
  // Present for a file part (the filename parameter), even when empty.
  std::optional<std::string> filename;
  // The part's Content-Type; empty when it has none.
  std::string contentType;
  // Every header of the part, names as written.
  std::vector<std::pair<std::string, std::string>> headers;
  // The part's content. Views into the body that was parsed.
  std::string_view data;
};

// The boundary of a "multipart/form-data; boundary=..." value (quoted or
// not); throws MultipartError for another type or a missing or bad boundary.
std::string multipartBoundary(std::string_view contentType);

// The parts of `body`, in order. A preamble before the first delimiter and an
// epilogue after the closing one are ignored. Throws MultipartError when the
// body does not follow the syntax: no delimiter, a part without
// Content-Disposition form-data and a name, unterminated part headers, no
// closing delimiter.
std::vector<FormPart> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace sim
