// The install result rules over the installer pages of every firmware, the
// rules' order, and pages that must neither count nor slow the rules down.
#include "roku/player/parse_install_result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "roku/player/install_page.h"

namespace roku {
namespace {

// Returns the file's bytes unchanged, since binary mode leaves line ends alone. The check is an
// EXPECT because gtest's fatal ASSERT macros need a function that returns void; after a failed
// open the caller goes on with an empty text.
std::string readFixture(const std::string& name) {
  const std::string path = std::string(SOURCE_DIR) + "/tool/roku_installer/roku/player/testdata/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct PageCase {
  const char* fixture;
  InstallOutcome outcome;
  const char* message;
};

TEST(ParseInstallResult, ThePagesOfEveryFirmware) {
  // A refusal keeps the player's own words, up to the second full stop at most. In "Install
  // Failure: No manifest. Invalid package." the first stretch takes ": No manifest", then comes
  // the full stop, and the last stretch ends before the next one, so the final full stop is
  // missing. "Install Failure: Compilation Failed." keeps its full stop, because it is the first
  // one.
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
    EXPECT_EQ(result.details(), "") << c.fixture;
  }
}

// The two script forms show nothing but the title: the result comes from the
// player's messages alone.
TEST(ParseInstallResult, ScriptPagesCarryTheirMessagesOnlyInScripts) {
  for (const char* fixture :
       {"install_current_installed.html", "install_script_call_installed.html"}) {
    const std::string page = readFixture(fixture);
    EXPECT_EQ(internal::plainText(page), "Roku Development Kit") << fixture;
  }
  // The messages are joined in document order with single spaces. The text still holds the "bytes
  // stored" sentence and the last full stop, which the failure rule leaves out of its result.
  EXPECT_EQ(internal::pageText(readFixture("install_current_refused.html")),
            "Roku Development Kit Application Received: 2500809 bytes stored. "
            "Install Failure: Compilation Failed.");
  EXPECT_EQ(internal::pageText(readFixture("install_script_call_refused.html")),
            "Roku Development Kit Application Received: 1024 bytes stored. "
            "Install Failure: No manifest. Invalid package.");
}

struct RuleCase {
  const char* name;
  std::string body;
  InstallOutcome outcome;
  std::string message;
};

// The order of the rules decides, not the position on the page: "Install Failure: x." stands
// before "install SUCCESS", and the result is still installed. Rows with two known sentences fail
// when the rules they name change places.
TEST(ParseInstallResult, RulesInOrder) {
  // These two sentences are written out, so a change of their wording fails here. The update check
  // and unzip rows take theirs from the constants and follow such a change.
  const std::string refused = "The Roku refused the channel file.";
  const std::string unknown = "The Roku answered, but not with a message this installer knows.";
  // In "Install failure <3 yes. Next. More" the first stretch stops at `<`, no full stop or colon
  // follows, and the last stretch takes "<3 yes". In "Install failure: a. b . c" the match ends in
  // "b " and loses that space when trimmed. The sentence is cut from the page text and not from
  // its lower-case copy, so "INSTALL FAILURE" keeps its capitals. In the last row the match passes
  // the full stop after "visible" and runs on into the scripted message.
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
    // The outcome alone cannot tell a plain refusal from an update check or a damaged package: all
    // three are failed and differ only in the message.
    EXPECT_EQ(result.message(), c.message) << c.name;
    EXPECT_EQ(result.details(), "") << c.name;
  }
}

// Only the player's messages come out of scripts; other script code, with
// the same words, never counts.
TEST(ParseInstallResult, OrdinaryScriptCodeNeverCounts) {
  // Several rows miss an accepted form by one detail: another first argument, `+` in place of the
  // comma, the key "txt", a JSON object without its last brace, code after the literal inside the
  // call, a "messages" value that is not a list, or a literal that never closes.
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
    EXPECT_EQ(parseInstallResult(page).outcome(), InstallOutcome::unknown) << page;
    // An unknown outcome could also come from a message with unfamiliar words; the empty list
    // shows that nothing was taken from the page.
    EXPECT_TRUE(internal::playerMessages(page).empty()) << page;
  }
}

// Pages that make backtracking patterns blow up are read in one pass.
TEST(ParseInstallResult, HostilePagesAreRead) {
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
  };
  // Without a `>`, a million `<` characters are plain text; a search that ran to the end from each
  // of them would need about 500 billion steps. In the 'Set message content' row each piece ends
  // in one backslash, which escapes the quote that opens the next piece. The last two rows hold no
  // full stop, so the failure sentence starts at the first "install failure" and runs to the end
  // of the text.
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
    // Boost.Regex throws when a match becomes too complex, and an exception here fails the test as
    // well. Only the first 40 bytes are printed, since a page can be over a megabyte long.
    EXPECT_EQ(parseInstallResult(page).outcome(), outcome) << page.substr(0, 40);
    EXPECT_NO_THROW(internal::snippet(page)) << page.substr(0, 40);
  }
}

}  // namespace
}  // namespace roku
