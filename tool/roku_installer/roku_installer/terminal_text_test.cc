/*
 * Checks the terminal filter with two tables of inputs and exact expected outputs, one table for a
 * UTF-8 terminal and one for any other. Both tests walk their table the same way and pass the
 * terminal kind themselves, so the results do not depend on the character set of the machine that
 * runs them.
 */
#include "roku_installer/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

// The three UTF-8 bytes of U+FFFD. As a std::string it can be joined to literals with + in the
// tables.
const std::string kFffd = "\xEF\xBF\xBD";

// `what` only labels a failure. `in` is a std::string so that a row can hold a NUL byte, given an
// explicit length.
struct Case {
  const char* what;
  std::string in;
  bool keepLineFeeds;
  std::string out;
};

TEST(TerminalSafe, ReplacesEveryControlCharacterAndNothingElse) {
  // Some literals are split, as in "\x9B" "31m", because a hex escape takes in every hex digit
  // that follows it. The malformed rows fix how many marks appear: in C2 7F the second byte cannot
  // continue the first, so the cut sequence and the DEL give one mark each, while the cut E2 80
  // before "b" gives one mark for both bytes.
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
      {"just outside C1; a cut sequence", "\xC2\xA0\xC2\x7F", false, "\xC2\xA0" + kFffd + kFffd},
      {"other multi-byte text", "Wohnzimmer \xC3\xBC \xE2\x80\x9C\xF0\x9F\x93\xBA", false,
       "Wohnzimmer \xC3\xBC \xE2\x80\x9C\xF0\x9F\x93\xBA"},
      {"U+0085 inside a longer sequence is not C1", "\xE2\x80\x85", false, "\xE2\x80\x85"},
      {"replacement character passes", kFffd, false, kFffd},
      {"empty", "", false, ""},
      // A name that shows as "Living Room" but reads "mooR gniviL" backwards,
      // or hides text after an invisible character.
      {"right-to-left override and pop", "\xE2\x80\xAEmooR gniviL\xE2\x80\xAC", false,
       kFffd + "mooR gniviL" + kFffd},
      {"embeddings and overrides U+202A..U+202E", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAD", false,
       kFffd + kFffd + kFffd},
      {"isolates U+2066..U+2069", "a\xE2\x81\xA6" "b\xE2\x81\xA9" "c", false, "a" + kFffd + "b" + kFffd + "c"},
      {"zero-width space, joiner, marks U+200B..U+200F", "\xE2\x80\x8B\xE2\x80\x8D\xE2\x80\x8F", false,
       kFffd + kFffd + kFffd},
      {"word joiner .. invisible plus U+2060..U+2064", "\xE2\x81\xA0\xE2\x81\xA4", false, kFffd + kFffd},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", true, "a" + kFffd + "b" + kFffd},
      {"byte order mark", "\xEF\xBB\xBFRoku", false, kFffd + "Roku"},
      // Invisible format characters that hide or reorder what is read, and
      // their visible neighbours.
      {"soft hyphen and Arabic letter mark", "Liv\xC2\xADing\xD8\x9C Room", false,
       "Liv" + kFffd + "ing" + kFffd + " Room"},
      {"next to U+00AD and U+061C", "\xC2\xAC\xC2\xAE\xD8\x9B\xD8\x9D", false,
       "\xC2\xAC\xC2\xAE\xD8\x9B\xD8\x9D"},
      {"tag characters U+E0000..U+E007F", "x\xF3\xA0\x80\x80\xF3\xA0\x81\xBF", false,
       "x" + kFffd + kFffd},
      {"neighbours of the ranges pass", "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xF3\xA0\x82\x80", false,
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xF3\xA0\x82\x80"},
      {"malformed UTF-8", "a\xFF\xE2\x80" "b", false, "a" + kFffd + kFffd + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing row.
    EXPECT_EQ(terminalSafe(c.in, c.keepLineFeeds, /*utf8Terminal=*/true), c.out);
  }
}

// A terminal that is not UTF-8 gets printable ASCII only: one "?" for each
// character, whatever its length in bytes.
TEST(TerminalSafe, WritesPrintableAsciiOnlyOnATerminalThatIsNotUtf8) {
  const std::vector<Case> cases = {
      {"plain text", "Den (Roku Ultra) 127.0.0.2", false, "Den (Roku Ultra) 127.0.0.2"},
      {"letters of two, three and four bytes", "K\xC3\xBC" "che \xE2\x80\x9C\xF0\x9F\x93\xBA", false,
       "K?che ??"},
      {"controls and bidi", "a\x1b[2J\xE2\x80\xAE" "b", false, "a?[2J?b"},
      {"console lines keep their line feeds", "one\ntwo\xC2\x85\n", true, "one\ntwo?\n"},
      {"malformed UTF-8", "\xFF\xC3", false, "??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminalSafe(c.in, c.keepLineFeeds, /*utf8Terminal=*/false), c.out);
  }
}

}  // namespace
}  // namespace cli
