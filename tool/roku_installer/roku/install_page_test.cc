/*
 * Checks how a Roku's answer page becomes an InstallResult, from the smallest step to the whole.
 * The plainText tests cover tag removal, the playerMessages tests cover what is taken out of
 * scripts, and the pageText and snippet tests cover the two joined on one line. The
 * parseInstallResult tests then check which outcome and message that text leads to. Nearly all the
 * tests are tables whose rows run independently, with the input or the row's name printed on
 * failure. Saved pages come from the testdata folder; the others are written inline or built in
 * the test.
 */
#include "roku/install_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "roku/install_result.h"

namespace roku {
namespace {

using internal::pageText;
using internal::plainText;
using internal::playerMessages;
using internal::snippet;

// Binary mode hands the page over with its line ends untouched. A file that cannot be opened
// records a failure with its path but does not stop the test: the function then returns an empty
// string, which parses as an unknown outcome, so the caller's own checks fail too.
std::string readFixture(const std::string& name) {
  // SOURCE_DIR has to name the root that holds tool/, without a trailing slash being needed.
  const std::string path = std::string(SOURCE_DIR) + "/tool/roku_installer/roku/testdata/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct TextCase {
  const char* html;
  const char* expected;
};

// A tag, or a whole script or style element, turns into one space; then runs of white space shrink
// to one space and the ends are trimmed. In "<script>a</style>b</script>c" the style close does
// not end the script, so everything up to "</script>" becomes a space, and trimming leaves "c". In
// "a < b > c" the stretch from "<" to ">" counts as a tag despite its spaces, which gives "a c".
TEST(PlainText, Cases) {
  const std::vector<TextCase> cases = {
      {"<script>x</script>a", "a"},
      {"<SCRIPT type='a'>x</Script >b", "b"},
      {"<script>a</style>b</script>c", "c"},           // closes only on its own name
      {"<scripts>x</scripts>y", "x y"},                // not a script element
      {"<script\n>multi\nline</script>z", "z"},       // content spans lines
      {"<script>a</script>b<script>c</script>d", "b d"},  // up to the nearest close
      {"<script>never closed", "never closed"},        // then only the tag goes
      {"<style media=x>p{}</style\t\n>q", "q"},
      {"a<script>b</scr ipt>c", "a b c"},
      {"a<b", "a<b"},
      {"a<>b", "a b"},
      {"a < b > c", "a c"},
      {"x&amp;y &lt;z&gt;", "x&amp;y &lt;z&gt;"},     // references stay
      {" \t\r\n x \r\n\f y \v", "x y"},
      {"Cost $& <b>$1</b> \\1", "Cost $& $1 \\1"},     // no format characters
      {"", ""},
      {"<p> </p>\n<br/>", ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one has failed.
  for (const auto& c : cases) {
    EXPECT_EQ(plainText(c.html), c.expected) << c.html;
  }
}

// The scanner against the three replacements written as regular expressions,
// on many small pages made of tag fragments.
std::string plainTextByRegex(const std::string& html) {
  using boost::regex;
  // \b keeps "<scripts>" from counting as a script, \1 asks for a close of the same name in any
  // capitals, .*? stops at the nearest such close, and mod_s lets the dot cross line ends. Being
  // static, the patterns are compiled once for the 20,000 pages.
  static const regex raw(R"(<(script|style)\b[^>]*>.*?</\1\s*>)",
                         regex::perl | regex::icase | regex::mod_s);
  // A "<" with no ">" after it does not match and stays as text, while "<>" does match.
  static const regex tag("<[^>]*>");
  static const regex spaces(R"(\s+)");
  // no_mod_m ties ^ and $ to the ends of the whole text instead of to each line.
  static const regex ends(R"(^\s+|\s+$)", regex::perl | regex::no_mod_m);
  // Scripts and styles have to go before the tags: once "<script>" itself was gone, nothing would
  // mark its content as hidden. The replacement is a space, not nothing, so that the words on
  // either side of a tag stay apart.
  std::string s = boost::regex_replace(html, raw, " ", boost::regex_constants::format_literal);
  s = boost::regex_replace(s, tag, " ", boost::regex_constants::format_literal);
  s = boost::regex_replace(s, spaces, " ", boost::regex_constants::format_literal);
  // Trimming comes last because the earlier replacements can themselves leave a space at either
  // end, as "<b>x</b>" becomes " x ".
  return boost::regex_replace(s, ends, "", boost::regex_constants::format_literal);
}

// Two separate implementations have to agree on every generated page, so a change to the rules of
// plainText needs the same change in the patterns above.
TEST(PlainText, AgreesWithTheRegularExpressions) {
  // The pieces join into near misses as well as real elements: "<script" then "s" or "_" makes a
  // longer name that is no script, "</scripT" closes in other capitals, and "</ script>" is only a
  // tag. Opening pieces lack their ">", so attributes, line ends or another "<" may come before
  // it.
  const std::vector<std::string> fragments = {
      "<script", "<SCRIPT", "<Style", "<style", "</script", "</STYLE", "</style", "</scripT",
      ">",       "<",       " ",      "\n",     "a",        "s",       "x=1",     "</",
      "<b>",     "&amp;",   "\xC3\xA9", "script", "\t",     "</ script>", "/",   "_"};
  // The fixed seed repeats the same pages on each run with the same standard library, so a failure
  // can be reproduced. The distributions may draw differently in another library.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  // Zero is included, so the empty page is among those tried.
  std::uniform_int_distribution<int> length(0, 14);
  for (int n = 0; n < 20000; ++n) {
    std::string html;
    // The length is drawn once, as the loop starts; each pass then draws one fragment, and the
    // same fragment may come up again.
    for (int i = length(random); i > 0; --i) html += fragments[pick(random)];
    // ASSERT stops at the first disagreement, so the log holds one page to study instead of
    // thousands.
    ASSERT_EQ(plainText(html), plainTextByRegex(html)) << "page: " << html;
  }
}

struct PageCase {
  const char* fixture;
  InstallOutcome outcome;
  const char* message;
};

// Three page forms are each tried with three outcomes. An installed or identical page gives a
// fixed sentence whatever its own wording, while a refused page gives the sentence found on it.
TEST(ParseInstallResult, ThePagesOfEveryFirmware) {
  const std::vector<PageCase> cases = {
      {"install_current_installed.html", InstallOutcome::installed, "Installed."},
      {"install_current_identical.html", InstallOutcome::identical,
       "The Roku already has exactly this version."},
      {"install_current_refused.html", InstallOutcome::failed,
       "Install Failure: Compilation Failed."},
      {"install_script_call_installed.html", InstallOutcome::installed, "Installed."},
      {"install_script_call_identical.html", InstallOutcome::identical,
       "The Roku already has exactly this version."},
      {"install_script_call_refused.html", InstallOutcome::failed,
       "Install Failure: No manifest. Invalid package"},
      {"install_visible_installed.html", InstallOutcome::installed, "Installed."},
      {"install_visible_identical.html", InstallOutcome::identical,
       "The Roku already has exactly this version."},
      {"install_visible_refused.html", InstallOutcome::failed,
       "Install Failure: Compilation Failed."},
  };
  for (const auto& c : cases) {
    const InstallResult result = parseInstallResult(readFixture(c.fixture));
    EXPECT_EQ(result.outcome(), c.outcome) << c.fixture;
    EXPECT_EQ(result.message(), c.message) << c.fixture;
    // None of these pages gives details, so the fixture table has no column for them.
    EXPECT_EQ(result.details(), "") << c.fixture;
  }
}

// The two script forms show nothing but the title: the result comes from the
// player's messages alone.
TEST(ParseInstallResult, ScriptPagesCarryTheirMessagesOnlyInScripts) {
  for (const char* fixture :
       {"install_current_installed.html", "install_script_call_installed.html"}) {
    const std::string page = readFixture(fixture);
    EXPECT_EQ(plainText(page), "Roku Development Kit") << fixture;
  }
  // The two player messages follow the title, joined by single spaces. The parsed message for this
  // same page is only "Install Failure: Compilation Failed.", because the failure sentence starts
  // at its own words and leaves out what stands before them.
  EXPECT_EQ(pageText(readFixture("install_current_refused.html")),
            "Roku Development Kit Application Received: 2500809 bytes stored. "
            "Install Failure: Compilation Failed.");
  // Here the text ends in a full stop that the parsed message lacks: the sentence runs past its
  // first full stop, after "No manifest", and ends before the second.
  EXPECT_EQ(pageText(readFixture("install_script_call_refused.html")),
            "Roku Development Kit Application Received: 1024 bytes stored. "
            "Install Failure: No manifest. Invalid package.");
}

struct RuleCase {
  const char* name;
  std::string body;
  InstallOutcome outcome;
  std::string message;
};

// The rows fix the precedence: identical, then installed, then the special failures (update check
// due, unzip failed), then the failure sentence taken from the page, then the general refusal, and
// last unknown. Moving a rule changes the answer for pages that hold the words of two, such as
// "Install Failure: x." beside "install SUCCESS", which counts as installed.
TEST(ParseInstallResult, RulesInOrder) {
  // These two repeat the wording of kFailed and kUnknown, so changing a sentence there fails here
  // until both agree.
  const std::string refused = "The Roku refused the channel file.";
  const std::string unknown = "The Roku answered, but not with a message this installer knows.";
  // A failure sentence runs through its first full stop and ends before the second, trimmed:
  // "Install failure: a. b . c" gives "Install failure: a. b". A "<" before the first full stop
  // ends that first stretch in its place, so "Install failure <3 yes. Next. More" ends before ".
  // Next". With only one full stop, at the end, that stop is kept.
  const std::vector<RuleCase> cases = {
      {"identical beats installed", "<p>Install Success.</p><p>Identical to previous version</p>",
       InstallOutcome::identical, "The Roku already has exactly this version."},
      {"installed beats failure", "<p>Install Failure: x.</p><p>install SUCCESS</p>",
       InstallOutcome::installed, "Installed."},
      {"failure sentence in its own capitals", "<b>INSTALL FAILURE: Bad zip. Try again. Later</b>",
       InstallOutcome::failed, "INSTALL FAILURE: Bad zip. Try again"},
      {"failure sentence runs to the end", "<p>oops install failure here</p>",
       InstallOutcome::failed, "install failure here"},
      {"failure sentence trimmed", "Install failure: a. b . c", InstallOutcome::failed,
       "Install failure: a. b"},
      {"a stray < ends the first stretch", "Install failure <3 yes. Next. More",
       InstallOutcome::failed, "Install failure <3 yes"},
      {"failure sentence beats compilation failed",
       "Compilation failed. Install Failure: Compilation Failed.", InstallOutcome::failed,
       "Install Failure: Compilation Failed."},
      {"compilation failed alone", "<p>COMPILATION failed</p>", InstallOutcome::failed, refused},
      {"failure alone", "<p>Upload FAILURE</p>", InstallOutcome::failed, refused},
      {"a tag between the words is a space", "<p>Install</p><p>Success</p>",
       InstallOutcome::installed, "Installed."},
      {"nothing known", "<html><body>Hello</body></html>", InstallOutcome::unknown, unknown},
      {"empty", "", InstallOutcome::unknown, unknown},
      {"style text never counts", "<style>/* Install Success. */</style>",
       InstallOutcome::unknown, unknown},
      {"update check due, in any capitals",
       "<p>Install Failure: FAILED to Check For Software Update.</p>", InstallOutcome::failed,
       InstallResult::kUpdateCheckDue.message()},
      {"update check due, said in a player message",
       "<script>x.trigger('Set message content', 'Failed to check for software update')</script>",
       InstallOutcome::failed, InstallResult::kUpdateCheckDue.message()},
      {"update check words inside a script never count",
       "<script>var hint = 'failed to check for software update';</script>",
       InstallOutcome::unknown, unknown},
      {"unzip failed beats the failure sentence",
       "<p>Install Failure: Unzip Failed. Invalid or corrupt zip archive.</p>",
       InstallOutcome::failed, InstallResult::kUnpackFailed.message()},
      {"installed beats unzip failed", "<p>unzip failed once</p><p>Install Success.</p>",
       InstallOutcome::installed, "Installed."},
      {"messages follow the visible text",
       "<p>Install Failure: visible.</p>"
       "<script>JSON.parse('{\"messages\":[{\"text\":\"Install Failure: scripted.\"}]}')</script>",
       InstallOutcome::failed, "Install Failure: visible. Install Failure: scripted"},
  };
  for (const auto& c : cases) {
    const InstallResult result = parseInstallResult(c.body);
    EXPECT_EQ(result.outcome(), c.outcome) << c.name;
    EXPECT_EQ(result.message(), c.message) << c.name;
    EXPECT_EQ(result.details(), "") << c.name;
  }
}

// Only the player's messages come out of scripts; other script code, with
// the same words, never counts.
TEST(ParseInstallResult, OrdinaryScriptCodeNeverCounts) {
  // Each page misses one condition for a player message: the call's first argument is another one,
  // the literal is joined to something with + instead of standing as a whole argument, a JSON key
  // is "note" or "txt", the JSON lacks its last brace, "messages" is no array, a quote never
  // closes, or the element is a style.
  const std::vector<std::string> pages = {
      R"(<script>var s = "Install Success.";</script>)",
      R"(<script>alert('Install Success.')</script>)",
      R"(<script>m.trigger('Set message type', 'Install Success.')</script>)",
      R"(<script>m.trigger('Set message content' + 'Install Success.')</script>)",
      R"(<script>var p = JSON.parse('{"note":"Install Success."}');</script>)",
      R"(<script>var p = JSON.parse('{"messages":[{"txt":"Install Success."}]}');</script>)",
      R"(<script>var p = JSON.parse('{"messages":[{"text":"Install Success."}]');</script>)",
      R"(<script>var p = JSON.parse('{"messages":[{"text":"Install Success."}]}' + x);</script>)",
      R"(<script>var p = JSON.parse('{"messages":"Install Success."}');</script>)",
      R"(<script>m('Set message content', 'Install Success.</script>)",
      R"(<style>m('Set message content', 'Install Success.')</style>)",
  };
  for (const auto& page : pages) {
    // Both checks are needed: the outcome shows that the words did not count as visible text
    // either, and the empty list shows that nothing was extracted.
    EXPECT_EQ(parseInstallResult(page).outcome(), InstallOutcome::unknown) << page;
    EXPECT_TRUE(playerMessages(page).empty()) << page;
  }
}

// An empty `expected` means that no message may come out at all, not that an empty one does.
struct MessagesCase {
  const char* name;
  std::string html;
  std::vector<std::string> expected;
};

// Text given to JSON.parse is decoded twice, first as a JavaScript string literal and then as
// JSON; text in a 'Set message content' call is decoded only as a literal. So four backslashes in
// the page become two after the first step and one after the second. Likewise \\n reaches JSON as
// an escape and gives a line end, while \n is already a raw line end by then and makes the JSON
// malformed.
TEST(PlayerMessages, Cases) {
  const std::vector<MessagesCase> cases = {
      {"escaped single quote", R"(<script>JSON.parse('{"messages":[{"text":"It\'s done"}]}')</script>)",
       {"It's done"}},
      {"escaped double quotes and slash",
       R"(<script>JSON.parse('{\"messages\":[{\"text\":\"a\\/b\"}]}')</script>)", {"a/b"}},
      {"escaped backslashes", R"(<script>JSON.parse('{"messages":[{"text":"back\\\\slash"}]}')</script>)",
       {"back\\slash"}},
      {"escaped white space between JSON tokens",
       R"(<script>JSON.parse('{\n"messages":\t[{"text":"x"}]}')</script>)", {"x"}},
      {"JSON escape of a line end", R"(<script>JSON.parse('{"messages":[{"text":"a\\nb"}]}')</script>)",
       {"a\nb"}},
      {"raw line end inside a JSON string is malformed",
       R"(<script>JSON.parse('{"messages":[{"text":"a\nb"}]}')</script>)", {}},
      {"unicode and hex escapes",
       R"(<script>JSON.parse('{"messages":[{"text":"\u0041\x42\u00e9\uD83D\uDE00\u{1F600}\x7e"}]}')</script>)",
       {"AB\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80~"}},
      {"lone surrogate", R"(<script>m.trigger('Set message content', 'a\uD800b')</script>)",
       {"a\xEF\xBF\xBD" "b"}},
      {"octal escapes and line continuation",
       "<script>m.trigger('Set message content', '\\101\\102 Install \\\nSuccess.')</script>",
       {"AB Install Success."}},
      {"double quotes and spacing",
       "<SCRIPT>m.trigger( \"Set message content\" ,\n \"Install Success.\" )</SCRIPT>",
       {"Install Success."}},
      {"document order across scripts and forms",
       R"(<script>a.trigger('Set message content', 'one')</script><p>mid</p>)"
       R"(<script>var p = JSON.parse('{"messages":[{"text":"two"},{"text":"three"}]}');)"
       R"( b.trigger('Set message content', 'four')</script>)",
       {"one", "two", "three", "four"}},
      {"entries without a text string are skipped",
       R"(<script>JSON.parse('{"messages":[1,{"text":5},{"text":null},{"text":"ok"}]}')</script>)",
       {"ok"}},
      {"top level not an object", R"(<script>JSON.parse('[{"text":"x"}]')</script>)", {}},
      {"unterminated literal ends the script",
       "<script>a('Set message content', 'open\nb('Set message content', 'later')</script>"
       "<script>c('Set message content', 'next script')</script>",
       {"next script"}},
      {"outside scripts", R"(<p>x('Set message content', 'Install Success.')</p>)", {}},
      {"unclosed script element", R"(<script>x('Set message content', 'Install Success.'))", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(playerMessages(c.html), c.expected) << c.name;
  }
}

TEST(PageText, VisibleTextThenMessagesOnOneLine) {
  // The message stands between the two paragraphs in the page but comes after both in the result.
  // Its escapes are decoded first, and the line end and tab they give then shrink to single spaces
  // like any other white space.
  EXPECT_EQ(pageText("<p> Hello </p><script>m.trigger('Set message content', "
                     "' Install\\n  Failure:\\tbad. ')</script><p>World</p>"),
            "Hello World Install Failure: bad.");
  // With one of the two parts empty, no joining space is left over at either end.
  EXPECT_EQ(pageText("<script>m.trigger('Set message content', 'only')</script>"), "only");
  EXPECT_EQ(pageText("<p>only visible</p>"), "only visible");
}

// The result is either empty or a ready suffix with its own leading space, brackets and quotes, so
// it can be put straight after a sentence.
TEST(Snippet, Cases) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  std::string e160, e161;
  // 160 of these characters take 320 bytes. A limit counted in bytes would cut the text halfway,
  // or through the middle of a character.
  for (int i = 0; i < 160; ++i) e160 += e;
  e161 = e160 + e;
  // The limit is 160 characters: exactly 160 pass whole, and 161 give the first 160 and "...". The
  // rows with é show the same limit at 320 and 322 bytes. A page of tags alone gives nothing, not
  // a pair of empty quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"<html>\n <body> <br> </body></html>", ""},
      {"<p>Not found</p>", " (\"Not found\")"},
      {std::string(160, 'a'), " (\"" + std::string(160, 'a') + "\")"},
      {std::string(161, 'a'), " (\"" + std::string(160, 'a') + "...\")"},
      {"<b>" + e160 + "</b>", " (\"" + e160 + "\")"},
      {"<b>" + e161 + "</b>", " (\"" + e160 + "...\")"},
      {"<p>$1 $&</p>", " (\"$1 $&\")"},
      {"<script>m.trigger('Set message content', 'Install Failure: x.')</script>",
       " (\"Install Failure: x.\")"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(snippet(body), expected) << body;
  }
}

// Pages that make backtracking patterns blow up are read in one pass.
TEST(ParseInstallResult, HostilePagesAreRead) {
  // Reserving the full length first avoids growing the string again and again while it reaches a
  // million bytes or more.
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
  };
  // Each page repeats something that opens and may never close. If every one of the 200,000
  // "<script>" tags searched to the end for its close, the work would grow with the square of the
  // page's length. The last page has no full stop, so its failure sentence runs through all
  // 1,600,000 bytes. No time is checked here: rereading would show as a very long run.
  const std::vector<std::pair<std::string, InstallOutcome>> pages = {
      {repeat("<script>", 200000), InstallOutcome::unknown},
      {repeat("<", 1000000), InstallOutcome::unknown},
      {repeat("<style x", 200000), InstallOutcome::unknown},
      {"<script>" + repeat("JSON.parse('", 200000) + "</script>", InstallOutcome::unknown},
      {"<script>" + repeat("'Set message content', '\\", 100000) + "</script>",
       InstallOutcome::unknown},
      {repeat("<script>JSON.parse('{\"messages\":[{\"text\":\"install failure \"}]}')</script>", 20000),
       InstallOutcome::failed},
      {repeat("install failure ", 100000), InstallOutcome::failed},
  };
  for (const auto& [page, outcome] : pages) {
    // Only the first 40 bytes are printed, which keeps whole pages out of the log.
    EXPECT_EQ(parseInstallResult(page).outcome(), outcome) << page.substr(0, 40);
    // A backtracking matcher such as Boost's can give up on a hard input by throwing, so the
    // absence of exceptions is checked on its own.
    EXPECT_NO_THROW(snippet(page)) << page.substr(0, 40);
  }
}

}  // namespace
}  // namespace roku
