// Reading the player's address and texts out of a request object.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "ui/format_failure.h"
#include "ui/request_values.h"

namespace ui::internal {
namespace {

// Calls normaliseHost and memberText directly on objects parsed from JSON literals, so no server
// or exchange is needed. The first test walks a table pairing each request with its expected host,
// or with none for a refusal; the second reads members of one object that mixes kinds of value.
// Malformed JSON in a row makes parse throw something other than FormatFailure, so a mistyped row
// fails instead of counting as a refusal.
boost::json::object request(const std::string& json) { return boost::json::parse(json).as_object(); }

TEST(NormaliseHost, KeepsOnlyTheHost) {
  struct Case {
    std::string json;
    std::optional<std::string> host;  // none: the address failure
  };
  const std::vector<Case> cases = {
      {R"({"host":"192.168.1.40"})", "192.168.1.40"},
      {R"({"host":"  192.168.1.40\t\n"})", "192.168.1.40"},
      {R"({"host":"\u00a0\u3000192.168.1.40\ufeff"})", "192.168.1.40"},  // wide spaces too
      {R"({"host":"http://192.168.1.40:8060/query"})", "192.168.1.40"},
      {R"({"host":"https://192.168.1.40/"})", "192.168.1.40"},
      {R"({"host":"192.168.1.40:8060"})", "192.168.1.40"},
      {R"({"host":"192.168.1.40/path"})", "192.168.1.40"},
      {R"({"host":"living-room.local"})", "living-room.local"},
      {R"({"host":"Roku-3.lan"})", "Roku-3.lan"},
      {R"({"host":"HTTP://192.168.1.40"})", "HTTP"},  // only lower-case schemes go
      {R"({"host":"http://http://x"})", "http"},      // one scheme goes
      {R"({"host":42})", "42"},                       // a number in its text form
      {R"({"host":"9"})", "9"},
      {R"({"host":""})", std::nullopt},
      {R"({"host":"   "})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"host":null})", std::nullopt},
      {R"({"host":"-roku"})", std::nullopt},
      {R"({"host":".roku"})", std::nullopt},
      {R"({"host":"my roku"})", std::nullopt},
      {R"({"host":"::1"})", std::nullopt},
      {R"({"host":"[::1]"})", std::nullopt},
      {R"({"host":"[::1]:8060"})", std::nullopt},
      {R"({"host":"http://"})", std::nullopt},
      {R"({"host":"/192.168.1.40"})", std::nullopt},
      {R"({"host":"roku_1"})", std::nullopt},
      {R"({"host":"r\u00f6ku"})", std::nullopt},
      {R"({"host":true})", "true"},  // in its JSON text form
      {R"({"host":["192.168.1.40"]})", std::nullopt},
      // A line end inside: what follows it is not cut off with the port.
      {R"({"host":"a/b\nc"})", std::nullopt},
      {R"({"host":"a\nb"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // All rows share the same assertions, so the trace tells which one failed.
    SCOPED_TRACE(c.json);
    if (c.host) {
      EXPECT_EQ(normaliseHost(request(c.json)), *c.host);
    } else {
      try {
        normaliseHost(request(c.json));
        // Non-fatal, so the remaining rows still run.
        ADD_FAILURE() << "accepted";
      } catch (const FormatFailure& e) {
        EXPECT_STREQ(e.what(), "That is not an address. Use something like 192.168.1.40.");
      }
    }
  }
}

TEST(MemberText, TextsAsTheyAreOtherValuesAsJson) {
  const auto r = request(R"({"s":"pa ss","e":"","n":12.5,"i":-3,"t":true,"z":null,"a":[1,"x"],"o":{"k":1}})");
  EXPECT_EQ(memberText(r, "s"), "pa ss");
  EXPECT_EQ(memberText(r, "e"), "");
  EXPECT_EQ(memberText(r, "i"), "-3");
  EXPECT_EQ(memberText(r, "t"), "true");
  EXPECT_EQ(memberText(r, "z"), "");
  EXPECT_EQ(memberText(r, "missing"), "");
  // Quotes stay on a string inside an array, though a top-level string loses them.
  EXPECT_EQ(memberText(r, "a"), R"([1,"x"])");
  EXPECT_EQ(memberText(r, "o"), R"({"k":1})");
  // Only non-emptiness is checked, as Boost.JSON writes doubles in exponent form, such as 1.25E1.
  EXPECT_FALSE(memberText(r, "n").empty());
}

}  // namespace
}  // namespace ui::internal
