/*
 * Runs consoleErrors over a table of console texts and compares the whole result, so order,
 * trimming, cuts and line breaks all count. The rows cover how text is split into lines, which
 * lines start or continue an error block, how repeats are dropped, and what is shown when no line
 * matches. The limits of 220 characters, 12 chosen lines and 8 fallback lines are written out in
 * the rows, so changing one in the code means changing rows here.
 */
#include "roku/player/console_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace roku {
namespace {

// Both ends are included and sep follows the last line too: "error", 1, 2 and "\n" give "error
// 1\nerror 2\n". Expected texts therefore stop one number early and add the last line by hand, as
// consoleErrors puts no break at its end.
std::string numbered(const std::string& word, int from, int to, const std::string& sep) {
  std::string out;
  for (int i = from; i <= to; ++i) out += word + " " + std::to_string(i) + sep;
  return out;
}

struct ConsoleCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(ConsoleErrors, Cases) {
  // "error " is 6 characters, so 214 more reach exactly the 220 that are kept whole, and 215 go
  // one over.
  const std::string line220 = "error " + std::string(214, 'x');
  const std::string line221 = "error " + std::string(215, 'x');
  // 300 characters with none of the searched words, to show that the fallback does not cut long
  // lines.
  const std::string line300 = "plain " + std::string(294, 'y');
  std::string accents221 = "error ";
  // Each of these is one character in two bytes: 221 characters, but 436 bytes.
  for (int i = 0; i < 215; ++i) accents221 += "\xC3\xA9";
  // The first 220 characters of accents221, which is what the cut must leave. A cut at 220 bytes
  // would keep only 113 characters.
  std::string accents220 = "error ";
  for (int i = 0; i < 214; ++i) accents220 += "\xC3\xA9";

  // Where the numbers come from: fifteen matches less the first three leave 4 to 15. In the
  // repeats row 14 lines match but 12 differ, so "fail 1" and "fail 2" must not be pushed out. The
  // fallback row has ten lines, of which the last eight are 3 to 9 and line300. "HomeScene" holds
  // no searched word and is kept only because its indent continues the block above.
  const std::vector<ConsoleCase> cases = {
      {"empty", "", ""},
      {"only blank lines", "\r\n   \n\t\n\r\r", ""},
      {"CR LF, LF and CR split alike; lines trimmed",
       "  a error \r\nb error\nc error\rd error\r\n\r\n", "a error\nb error\nc error\nd error"},
      {"the words in any capitals, also inside words",
       "Boot ok\n"
       "ERROR in main\n"
       "Load Failed\n"
       "------ Compiling dev 'VelvetCast' ------\n"
       "Function NOT FOUND\n"
       "at pkg:/source/main.brs(12)\n"
       "PKG:/components/Scene.xml\n"
       "Use of Undefined variable\n"
       "a terror movie\n"
       "pkg:source (no slash)\n"
       "all good\n",
       "ERROR in main\n"
       "Load Failed\n"
       "------ Compiling dev 'VelvetCast' ------\n"
       "Function NOT FOUND\n"
       "at pkg:/source/main.brs(12)\n"
       "PKG:/components/Scene.xml\n"
       "Use of Undefined variable\n"
       "a terror movie"},
      {"a line printed three times is given once",
       "x error\n  x error\nother\nx error\ny fail\n", "x error\ny fail"},
      {"a long line printed three times is given once, cut",
       line221 + "\n" + line221 + "\n" + line221 + "\n", line221.substr(0, 220) + "..."},
      {"220 characters stay whole", line220 + "\n", line220},
      {"221 characters become 223", line221 + "\n", line221.substr(0, 220) + "..."},
      {"the cut counts characters, not bytes", accents221 + "\n", accents220 + "..."},
      {"fifteen matching lines give the last twelve", numbered("error", 1, 15, "\n"),
       numbered("error", 4, 14, "\n") + "error 15"},
      {"twelve matching lines give all twelve", numbered("error", 1, 12, "\r\n"),
       numbered("error", 1, 11, "\n") + "error 12"},
      {"repeats do not count towards twelve",
       numbered("fail", 1, 12, "\n") + "fail 3\nfail 7\n",
       numbered("fail", 1, 11, "\n") + "fail 12"},
      {"no match: the last eight lines, uncut",
       numbered("line", 1, 9, "\n") + line300 + "\n",
       numbered("line", 3, 9, "\n") + line300},
      {"no match, fewer than eight lines: all of them", "one\n\n two \nthree", "one\ntwo\nthree"},
      {"a compile error keeps its cause on the next line",
       "------ Compiling dev 'VelvetCast' ------\r\n"
       "ERROR compiling VelvetCast:\r\n"
       "--- Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)\r\n"
       "--- Line 12: end functio\r\n"
       "Done.\r\n",
       "------ Compiling dev 'VelvetCast' ------\n"
       "ERROR compiling VelvetCast:\n"
       "--- Syntax Error. (compile error &h02) in pkg:/source/main.brs(12)\n"
       "--- Line 12: end functio"},
      {"an XML parse error keeps the line that names the fault",
       "Note: Translation file loaded: pkg:/locale/en_US/translations.ts\n"
       "Found 1 parse error in XML file TextButton.xml\n"
       "--- Line 2: Unknown attribute \"focusable\" specified for <component> element\n"
       "Loading components...\n",
       "Found 1 parse error in XML file TextButton.xml\n"
       "--- Line 2: Unknown attribute \"focusable\" specified for <component> element"},
      {"a failing component named on the indented line after",
       "Creating components\n"
       "Failed to create roSGNode with type\n"
       "    HomeScene\n"
       "  at pkg:/components/Main.xml\n"
       "Scene ready\n"
       "    indented, after a line outside any block\n",
       "Failed to create roSGNode with type\nHomeScene\nat pkg:/components/Main.xml"},
      {"a blank line ends a block", "x error\n\n--- not its cause\n", "x error"},
  };
  for (const auto& c : cases) {
    // A failing row does not stop the others, and its name is printed with the two texts.
    EXPECT_EQ(consoleErrors(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace roku
