// Module-internal pieces of the Digest answer and the form body, reachable
// from tests: the MD5 and random helpers, and the forms of
// digestAuthorization and buildMultipart that take their random part.
#pragma once

#include <string>
#include <string_view>

#include "roku/player/digest.h"

namespace roku::internal {

// The MD5 digest (RFC 1321) of the text's bytes as 32 lower-case hex digits.
std::string md5(std::string_view text);

// 16 lower-case hex digits made from 8 bytes of the secure random source.
// Throws platform::Failure when the source fails.
std::string randomHex();

// digestAuthorization with a given client nonce (for POST /plugin_install
// unless told otherwise).
std::string digestAuthorization(const Challenge& challenge, std::string_view password,
                                std::string_view cnonce, std::string_view method = "POST",
                                std::string_view uri = "/plugin_install");

// buildMultipart with a given boundary suffix (the part after
// "----velvetcast").
MultipartBody buildMultipart(const FormFields& fields, std::string_view file,
                             std::string_view fileContentType, std::string_view boundaryHex);

// multipartFrame with a given boundary suffix.
MultipartFrame multipartFrame(const FormFields& fields, std::string_view fileContentType,
                              std::string_view boundaryHex);

}  // namespace roku::internal
