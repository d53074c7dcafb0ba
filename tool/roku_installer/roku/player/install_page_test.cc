/*
 * Checks how a reply page is reduced to text: the visible part, the messages taken out of scripts,
 * the two joined on one line, and the short quotation cut from that line. Tables of pages use
 * EXPECT, so one bad row is reported and the later rows still run. The visible text is also
 * compared with a slower model on random pages, where the first difference ends the test.
 */
#include "roku/player/install_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <boost/regex.hpp>


namespace roku {
namespace {

using internal::pageText;
using internal::plainText;
using internal::playerMessages;
using internal::snippet;

struct TextCase {
  const char* html;
  const char* expected;
};

TEST(PlainText, Cases) {
  // A tag runs from `<` to the next `>`, whatever stands between: "a < b > c" loses "< b >" and
  // its spaces collapse to give "a c", while "a<b" has no `>` and stays as it is.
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
  for (const auto& c : cases) {
    EXPECT_EQ(plainText(c.html), c.expected) << c.html;
  }
}

// The scanner against the three replacements written as regular expressions,
// on many small pages made of tag fragments.
std::string plainTextByRegex(const std::string& html) {
  using boost::regex;
  // The \b keeps `<scripts>` and `<script_>` from counting as script elements, \1 demands the same
  // name in the closing tag (in any case, through icase), `.*?` stops at the nearest close, and
  // mod_s lets the content span lines.
  static const regex raw(R"(<(script|style)\b[^>]*>.*?</\1\s*>)",
                         regex::perl | regex::icase | regex::mod_s);
  // `[^>]*` also runs over line ends and further `<` characters, so "a<b<c>d" becomes "a d".
  static const regex tag("<[^>]*>");
  static const regex spaces(R"(\s+)");
  // Boost's Perl syntax lets ^ and $ match at inner line ends too; no_mod_m ties them to the two
  // ends of the whole text.
  static const regex ends(R"(^\s+|\s+$)", regex::perl | regex::no_mod_m);
  // Whole elements must go before single tags. For "<script>x</script>a" this order leaves "a";
  // removing the tags first would leave the script's content behind as "x a".
  std::string s = boost::regex_replace(html, raw, " ", boost::regex_constants::format_literal);
  s = boost::regex_replace(s, tag, " ", boost::regex_constants::format_literal);
  s = boost::regex_replace(s, spaces, " ", boost::regex_constants::format_literal);
  return boost::regex_replace(s, ends, "", boost::regex_constants::format_literal);
}

TEST(PlainText, AgreesWithTheRegularExpressions) {
  // The pieces are mostly incomplete, so that joining them makes half-open tags, mixed capitals
  // and names that run on ("s", "_") or end ("/", a space). "</ script>" is a tag but closes no
  // element, because of the space before the name.
  const std::vector<std::string> fragments = {
      "<script", "<SCRIPT", "<Style", "<style", "</script", "</STYLE", "</style", "</scripT",
      ">",       "<",       " ",      "\n",     "a",        "s",       "x=1",     "</",
      "<b>",     "&amp;",   "\xC3\xA9", "script", "\t",     "</ script>", "/",   "_"};
  // A fixed seed gives the same engine output on every run, so a failing page comes back when the
  // test is repeated with the same standard library.
  std::mt19937 random(20240611);
  // Both bounds are inclusive, hence size() - 1 here; the length below can be 0, which also tries
  // the empty page.
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> length(0, 14);
  for (int n = 0; n < 20000; ++n) {
    std::string html;
    for (int i = length(random); i > 0; --i) html += fragments[pick(random)];
    ASSERT_EQ(plainText(html), plainTextByRegex(html)) << "page: " << html;
  }
}

struct MessagesCase {
  const char* name;
  std::string html;
  std::vector<std::string> expected;
};

TEST(PlayerMessages, Cases) {
  // Text in JSON.parse is decoded twice, first as a JavaScript string and then as JSON. In the raw
  // literals, four backslashes become two and then one; `a\\nb` reaches JSON as the escape \n and
  // gives a line end, but `a\nb` puts a real line end inside the JSON string and gives nothing. A
  // lone surrogate becomes U+FFFD; its expected literal is split before "b", which would otherwise
  // be read as another hex digit of \xBD.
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
  // The script stands between the paragraphs, yet its message comes after "World". Its decoded
  // line end and tab are collapsed together with the spaces around them.
  EXPECT_EQ(pageText("<p> Hello </p><script>m.trigger('Set message content', "
                     "' Install\\n  Failure:\\tbad. ')</script><p>World</p>"),
            "Hello World Install Failure: bad.");
  EXPECT_EQ(pageText("<script>m.trigger('Set message content', 'only')</script>"), "only");
  EXPECT_EQ(pageText("<p>only visible</p>"), "only visible");
}

TEST(Snippet, Cases) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  // 160 of these characters take 320 bytes, so a cut that counted bytes would shorten e160, which
  // must come back whole. e161 is one over the limit and must lose exactly its last character
  // before the dots.
  std::string e160, e161;
  for (int i = 0; i < 160; ++i) e160 += e;
  e161 = e160 + e;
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

}  // namespace
}  // namespace roku
