// HTTP Digest authorization (RFC 2617, RFC 2069 fallback) for the user
// "rokudev", and the multipart form body of the channel upload.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/task.h"

namespace roku {

// Key/value pairs in insertion order; keys in lower case, unique.
using Challenge = std::vector<std::pair<std::string, std::string>>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Every key=value pair of a www-authenticate value.
Challenge parseChallenge(std::string_view header);

// The authorization header value answering `challenge` for a POST to
// /plugin_install with this password.
std::string digestAuthorization(const Challenge& challenge, std::string_view password);

// The same for another request: `method` (e.g. "GET") to `uri` (e.g. "/"),
// for checking the password with a request that carries no package.
std::string digestAuthorization(const Challenge& challenge, std::string_view password,
                                std::string_view method, std::string_view uri);

struct MultipartBody {
  platform::Bytes body;
  std::string contentType;  // "multipart/form-data; boundary=..."
};

// The form body: the fields in order, then the file part "archive"
// (filename "velvetcast.zip") with the given content type.
MultipartBody buildMultipart(const FormFields& fields, std::string_view file,
                             std::string_view fileContentType);

// The same form around a file that is not held: what goes before the file's
// bytes and what goes after them, so that head + file + tail is, byte for
// byte, buildMultipart's body with the same boundary.
struct MultipartFrame {
  std::string head;
  std::string tail;
  std::string contentType;  // "multipart/form-data; boundary=..."
};
MultipartFrame multipartFrame(const FormFields& fields, std::string_view fileContentType);

}  // namespace roku
