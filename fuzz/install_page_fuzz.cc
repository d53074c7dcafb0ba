// The developer installer's reply page as install reads it: the body decoded
// to text (here leniently, so that every input is a text), then
// parseInstallResult and the page readers behind it and behind the snippet of
// a failure sentence.
//
// plainText is also checked against the regular expressions it stands for:
//   <(script|style)\b[^>]*>.*?</\1\s*>  (no case, "." across lines) -> " "
//   <[^>]*> -> " ",  \s+ -> " ",  trimmed
// on inputs small enough for the backtracking matcher.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/regex.hpp>

#include "fuzz_check.h"
#include "platform/utf8.h"
#include "roku/player/install_page.h"
#include "roku/player/install_result.h"
#include "roku/player/parse_install_result.h"

namespace {

// Applies the three replacements in order, and gives nullopt when the matcher throws, in which
// case the caller skips the comparison. Script and style elements must go first:
// "a<script>x</script>b" becomes "a b", while removing tags alone would leave the x in the text.
std::optional<std::string> regexPlainText(const std::string& html) {
  // The \b keeps a tag such as <scripty> out, and \1 ties the end tag to the name that opened the
  // element. A <script> that is never closed does not match, so the next step takes only its tag
  // and its content stays as text.
  static const boost::regex raw(R"(<(script|style)\b[^>]*>.*?</\1\s*>)",
                                boost::regex::perl | boost::regex::icase | boost::regex::mod_s);
  static const boost::regex tag(R"(<[^>]*>)", boost::regex::perl);
  static const boost::regex space(R"(\s+)", boost::regex::perl);
  try {
    std::string text = boost::regex_replace(html, raw, " ");
    text = boost::regex_replace(text, tag, " ");
    text = boost::regex_replace(text, space, " ");
    // Every white-space run is a single space by now, so testing for ' ' alone is enough to trim.
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return text.substr(b, e - b);
  } catch (const std::runtime_error&) {
    return std::nullopt;  // the matcher gave up on its own limits
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body =
      platform::utf8::decodeLenient(std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string plain = roku::internal::plainText(body);
  FUZZ_CHECK(fuzz::isCollapsed(plain), plain);
  FUZZ_CHECK(platform::utf8::isValid(plain), "plainText gave invalid UTF-8");
  // The limit is on the raw input; the decoded body can be longer, since a malformed byte becomes
  // a three-byte U+FFFD.
  if (size <= 2048) {
    if (const auto reference = regexPlainText(body)) {
      FUZZ_CHECK(plain == *reference, "plainText: \"" + plain + "\" regex: \"" + *reference + "\"");
    }
  }

  const std::vector<std::string> messages = roku::internal::playerMessages(body);
  for (const std::string& m : messages) {
    FUZZ_CHECK(platform::utf8::isValid(m), "a player message is not valid UTF-8");
  }

  const std::string text = roku::internal::pageText(body);
  FUZZ_CHECK(fuzz::isCollapsed(text), text);
  FUZZ_CHECK(platform::utf8::isValid(text), "pageText gave invalid UTF-8");
  // pageText may only add to the end of plainText, never change or reorder it.
  FUZZ_CHECK(text.starts_with(plain), "pageText does not begin with plainText");

  const std::string snippet = roku::internal::snippet(body);
  // A page without text must give no empty pair of brackets and quotes.
  if (text.empty()) {
    FUZZ_CHECK(snippet.empty(), snippet);
  } else {
    FUZZ_CHECK(snippet.starts_with(" (\"") && snippet.ends_with("\")"), snippet);
    // The opening wrapper is 3 bytes and the closing one 2, 5 together: from the 7 bytes of ("Hi")
    // with its leading space, 2 are taken at offset 3.
    const std::string shown = snippet.substr(3, snippet.size() - 5);
    FUZZ_CHECK(platform::utf8::isValid(shown), "snippet gave invalid UTF-8");
    const std::size_t length = platform::utf8::length(text);
    // A text of 200 characters is cut to 160 and gets three dots, hence 163; one of exactly 160 is
    // shown whole.
    if (length > 160) {
      FUZZ_CHECK(shown.ends_with("...") && platform::utf8::length(shown) == 163, shown);
      // The dots are one byte each, so dropping 3 bytes leaves just the cut text, which must be
      // the beginning of the page's.
      FUZZ_CHECK(text.starts_with(shown.substr(0, shown.size() - 3)), shown);
    } else {
      FUZZ_CHECK(shown == text, shown);
    }
  }

  const roku::InstallResult result = roku::parseInstallResult(body);
  // Details must stay empty in a result that comes from parsing the page alone.
  FUZZ_CHECK(result.details().empty(), result.details());
  FUZZ_CHECK(!result.message().empty(), "empty message");
  FUZZ_CHECK(platform::utf8::isValid(result.message()), "message is not valid UTF-8");
  // The outcomes are checked against the page's text, not its markup, and without regard to ASCII
  // case.
  const std::string lower = fuzz::lowerAscii(text);
  // The checks run one way: an outcome needs its phrase in the text, but a phrase does not prove
  // its outcome, as a page may hold several.
  switch (result.outcome()) {
    case roku::InstallOutcome::identical:
      FUZZ_CHECK(lower.find("identical to previous version") != std::string::npos, text);
      break;
    case roku::InstallOutcome::installed:
      FUZZ_CHECK(lower.find("install success") != std::string::npos, text);
      break;
    case roku::InstallOutcome::failed:
      // A failure has more than one source, and the message tells which: the two fixed sentences
      // each need their own phrase on the page.
      if (result.message() == roku::InstallResult::kUpdateCheckDue.message()) {
        FUZZ_CHECK(lower.find("failed to check for software update") != std::string::npos, text);
      } else if (result.message() == roku::InstallResult::kUnpackFailed.message()) {
        FUZZ_CHECK(lower.find("unzip failed") != std::string::npos, text);
      } else {
        // What remains is the general failure sentence or a message that itself begins with
        // "install failure" in any case.
        FUZZ_CHECK(result.message() == roku::InstallResult::kFailed.message() ||
                       fuzz::lowerAscii(result.message()).starts_with("install failure"),
                   result.message());
      }
      break;
    case roku::InstallOutcome::unknown:
      // A page that mentions a failure anywhere in its text must not end up as unknown.
      FUZZ_CHECK(lower.find("failure") == std::string::npos, text);
      break;
  }
  return 0;
}
