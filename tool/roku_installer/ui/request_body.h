// Module-internal: the reading of a request body into a request object, by
// itself, so that it can be driven without a server (fuzz/).
#pragma once

#include <optional>

#include <boost/json/object.hpp>

#include "platform/task.h"

namespace platform {
class HttpExchange;
}

namespace ui::internal {

// The request's body as a JSON object: read chunk by chunk, at most 65536
// bytes ("too large" past that, without reading further), strict UTF-8, JSON,
// an object ("expected an object" for any other value); the empty body gives
// the empty object. Failures are FormatFailure with the page's message.
platform::Task<boost::json::object> readJson(platform::HttpExchange& exchange);

// The next piece of the request's body, none at its end. A body that breaks
// (the page stopped sending, or sent a malformed one) is the request's fault,
// not a device's: FormatFailure.
platform::Task<std::optional<platform::Bytes>> nextBodyChunk(platform::HttpExchange& exchange);

}  // namespace ui::internal
