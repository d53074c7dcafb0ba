// One SSDP answer datagram as discovery reads it: lenient UTF-8 decoding,
// then parseSsdpHost, ssdpAnswerHost and parseWakeupHeader.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/utf8.h"
#include "roku/finding/discovery.h"
#include "roku/finding/wake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const std::string text = platform::utf8::decodeLenient(datagram);
  FUZZ_CHECK(platform::utf8::isValid(text), "lenient decoding gave invalid UTF-8");

  // A WAKEUP header read gives a MAC in the one spelling that reads back as
  // itself, and a wait of at most four digits.
  if (const auto facts = roku::parseWakeupHeader(text)) {
    const auto mac = roku::parseMac(facts->mac);
    FUZZ_CHECK(mac && roku::macText(*mac) == facts->mac, facts->mac);
    FUZZ_CHECK(facts->timeoutSeconds >= 0 && facts->timeoutSeconds <= 9999, text);
  }

  const std::optional<std::string> host = roku::parseSsdpHost(text);
  // The answer counts only for the address it names, as that address's own.
  FUZZ_CHECK(!roku::ssdpAnswerHost(text, "192.168.1.40") || host == "192.168.1.40", text);
  if (!host) return 0;
  FUZZ_CHECK(roku::ssdpAnswerHost(text, *host) == host, *host);
  FUZZ_CHECK(!roku::ssdpAnswerHost(text, *host + "0"), *host);
  // The host is the text after "://" up to the first colon, slash or white
  // space of a LOCATION line, so it is never empty and holds none of those.
  FUZZ_CHECK(!host->empty(), text);
  for (char c : *host) FUZZ_CHECK(c != ':' && c != '/' && !fuzz::isSpace(c), *host);
  FUZZ_CHECK(text.find(*host) != std::string::npos, *host);
  FUZZ_CHECK(fuzz::lowerAscii(text).find("location:") != std::string::npos, text);
  return 0;
}
