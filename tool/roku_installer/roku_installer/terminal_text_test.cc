#include "roku_installer/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TerminalSafe, ReplacesEveryControlCharacterAndNothingElse) {
  struct Case {
    const char* what;
    std::string in;
    bool keepLineFeeds;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain text", "Living Room (Roku Ultra) 127.0.0.2", false,
       "Living Room (Roku Ultra) 127.0.0.2"},
      {"escape sequence", "Den\x1b[2J\x1b]0;pwned\x07", false,
       "Den" + kFffd + "[2J" + kFffd + "]0;pwned" + kFffd},
      {"NUL, tab, CR, DEL", std::string("a\0b\tc\rd\x7f", 8), false,
       "a" + kFffd + "b" + kFffd + "c" + kFffd + "d" + kFffd},
      {"line feed in a name", "a\nb", false, "a" + kFffd + "b"},
      {"line feeds between console lines", "line 1\nline\x1b 2\n", true,
       "line 1\nline" + kFffd + " 2\n"},
      {"CR is no line feed", "a\r\nb", true, "a" + kFffd + "\nb"},
      {"C1 CSI and NEL", "x\xC2\x9B" "31m\xC2\x85y", false, "x" + kFffd + "31m" + kFffd + "y"},
      {"C1 bounds", "\xC2\x80\xC2\x9F", false, kFffd + kFffd},
      {"just outside C1", "\xC2\xA0\xC2\x7F", false, "\xC2\xA0\xC2" + kFffd},
      {"other multi-byte text", "Wohnzimmer \xC3\xBC \xE2\x80\x9C\xF0\x9F\x93\xBA", false,
       "Wohnzimmer \xC3\xBC \xE2\x80\x9C\xF0\x9F\x93\xBA"},
      {"U+0085 inside a longer sequence is not C1", "\xE2\x80\x85", false, "\xE2\x80\x85"},
      {"replacement character passes", kFffd, false, kFffd},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminalSafe(c.in, c.keepLineFeeds), c.out);
  }
}

}  // namespace
}  // namespace cli
