// A device-information reply as the device client reads it: strict UTF-8
// decoding (a reply that is not UTF-8 counts as none), then the document
// test and the identity.
//
// Each tag is also checked against the regular expression it stands for,
//   <N>([^<]*)</N>  (first match, its group trimmed of white space at both ends)
// on inputs small enough for the backtracking matcher.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/regex.hpp>

#include "fuzz_check.h"
#include "platform/errors.h"
#include "platform/utf8.h"
#include "roku/player/device_info.h"

namespace {

constexpr const char* kTags[] = {"user-device-name", "friendly-device-name", "model-name",
                                 "serial-number"};

// none inside: no match; none outside: the matcher gave up on its own limits.
std::optional<std::optional<std::string>> regexTag(const std::string& text, const char* name) {
  const boost::regex pattern("<" + std::string(name) + ">([^<]*)</" + name + ">");
  try {
    boost::smatch match;
    if (!boost::regex_search(text, match, pattern)) return std::optional<std::string>();
    std::string content = match[1].str();
    std::size_t b = 0, e = content.size();
    while (b < e && fuzz::isSpace(content[b])) ++b;
    while (e > b && fuzz::isSpace(content[e - 1])) --e;
    return std::optional<std::string>(content.substr(b, e - b));
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string text;
  try {
    text = platform::utf8::decodeStrict(body);
  } catch (const platform::Failure&) {
    return 0;  // the client gives none for such a reply
  }

  const bool document = roku::isDeviceInfoDocument(text);
  FUZZ_CHECK(!document || text.find("<device-info") != std::string::npos, text);
  const roku::DeviceIdentity identity = roku::readDeviceIdentity(text, "192.168.1.40");
  FUZZ_CHECK(identity.device.host == "192.168.1.40", identity.device.host);

  for (const char* name : kTags) {
    const std::optional<std::string> tag = roku::deviceInfoTag(text, name);
    if (tag) {
      // Trimmed, without "<", and taken from the text as it is.
      FUZZ_CHECK(tag->find('<') == std::string::npos, *tag);
      FUZZ_CHECK(tag->empty() || (!fuzz::isSpace(tag->front()) && !fuzz::isSpace(tag->back())),
                 *tag);
      FUZZ_CHECK(text.find(*tag) != std::string::npos, *tag);
      FUZZ_CHECK(platform::utf8::isValid(*tag), "a tag that is not UTF-8");
    }
    if (size <= 4096) {
      if (const auto reference = regexTag(text, name)) {
        FUZZ_CHECK(tag == *reference, std::string(name) + ": \"" + tag.value_or("(none)") +
                                          "\" regex: \"" + reference->value_or("(none)") + "\"");
      }
    }
  }
  const auto model = roku::deviceInfoTag(text, "model-name");
  FUZZ_CHECK(identity.device.model == model.value_or(""), identity.device.model);
  return 0;
}
