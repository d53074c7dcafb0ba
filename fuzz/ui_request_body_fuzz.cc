// Request bodies of the browser installer's loopback server, read the way
// every POST to "/api/..." reads them: chunk by chunk (in a chunking drawn
// from the input's own hash), at most 65536 bytes, strict UTF-8, and a JSON
// object. Format failures are expected outcomes; the outcome must be the one
// the rules give:
//   more than 65536 bytes            -> "too large" (and no chunk read after
//                                       the one that crossed the limit)
//   empty                            -> the empty object
//   not UTF-8, not JSON              -> a format failure
//   JSON but not an object           -> "expected an object"
//   a JSON object                    -> that object
// An input that begins with the bytes FF FE (never valid UTF-8) and one more
// byte d is padded with spaces after the rest to 65534 + d % 5 bytes, which
// probes the limit itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "fake_exchange.h"
#include "fuzz_check.h"
#include "platform/event_loop.h"
#include "platform/utf8.h"
#include "ui/format_failure.h"
#include "ui/request_body.h"

namespace {

constexpr std::size_t kLimit = 65536;

std::vector<std::string> chunked(std::string_view body, std::uint64_t seed) {
  fuzz::Xorshift next(seed);
  static constexpr std::size_t kMaxChunk[] = {1, 3, 16, 512, 4096, 65536, 70000};
  // At most about 200 chunks, so that long bodies stay quick.
  const std::size_t maxChunk = std::max(kMaxChunk[next() % 7], body.size() / 100);
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t n = std::min<std::size_t>(1 + next() % maxChunk, body.size() - at);
    chunks.emplace_back(body.substr(at, n));
    at += n;
  }
  // A reader must also cope with empty pieces.
  if (next() % 4 == 0) chunks.insert(chunks.begin() + static_cast<long>(next() % (chunks.size() + 1)), "");
  return chunks;
}

platform::Task<void> readInto(fuzz::FakeExchange& exchange, std::optional<boost::json::object>& out,
                              std::optional<std::string>& failure) {
  try {
    out = co_await ui::internal::readJson(exchange);
  } catch (const ui::internal::FormatFailure& e) {
    failure = e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  if (body.size() >= 3 && body[0] == '\xFF' && body[1] == '\xFE') {
    const std::size_t target = kLimit - 2 + static_cast<std::uint8_t>(body[2]) % 5;
    body.erase(0, 3);
    if (body.size() < target) body.append(target - body.size(), ' ');
  }

  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  const std::vector<std::string> chunks = chunked(body, hash);
  fuzz::FakeExchange exchange("POST", "/api/check", chunks);

  std::optional<boost::json::object> object;
  std::optional<std::string> failure;
  platform::run(readInto(exchange, object, failure));
  FUZZ_CHECK(object.has_value() != failure.has_value(), "neither an object nor a failure");

  if (body.size() > kLimit) {
    FUZZ_CHECK(failure && *failure == "too large", failure.value_or("an object"));
    std::size_t upTo = 0, needed = 0;
    while (upTo <= kLimit) upTo += chunks[needed++].size();
    FUZZ_CHECK(exchange.chunksRead == needed, "read on past the limit");
    return 0;
  }
  FUZZ_CHECK(exchange.chunksRead == chunks.size(), "the body was not read to its end");
  if (body.empty()) {
    FUZZ_CHECK(object && object->empty(), failure.value_or("a non-empty object"));
    return 0;
  }
  if (!platform::utf8::isValid(body)) {
    FUZZ_CHECK(failure && !failure->empty(), "malformed UTF-8 accepted");
    return 0;
  }
  boost::system::error_code ec;
  const boost::json::value expected = boost::json::parse(body, ec);
  if (ec) {
    FUZZ_CHECK(failure && !failure->empty(), "malformed JSON accepted");
  } else if (!expected.is_object()) {
    FUZZ_CHECK(failure && *failure == "expected an object", failure.value_or("an object"));
  } else {
    // Compared as text: Boost.JSON reads a zero with a huge exponent
    // ("-0e331") as NaN, which equals nothing, not even itself.
    FUZZ_CHECK(object && boost::json::serialize(*object) == boost::json::serialize(expected),
               failure.value_or("another object"));
  }
  return 0;
}
