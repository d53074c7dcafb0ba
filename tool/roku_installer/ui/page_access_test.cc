/*
 * Checks how a cookie is picked out of a Cookie header and that the token lands inside the page's
 * meta element.
 */
#include "ui/page_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ui::internal {
namespace {

TEST(PageAccess, CookieValueFromTheCookieHeader) {
  const struct {
    const char* name;
    std::string header;
    std::optional<std::string> value;
  } cases[] = {
      {"alone", "ri_session_80=abc", "abc"},
      {"among others, spaced", "a=1;  ri_session_80 = abc ; b=2", "abc"},
      {"the first of two", "ri_session_80=one; ri_session_80=two", "one"},
      {"another port's", "ri_session_81=abc", std::nullopt},
      {"a longer name", "xri_session_80=abc", std::nullopt},
      {"without a value", "ri_session_80", std::nullopt},
      {"empty value", "ri_session_80=", ""},
      {"empty header", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing optionals keeps an empty value ("ri_session_80=") apart from a cookie that is
    // missing or has no equals sign.
    EXPECT_EQ(cookieValue(c.header, sessionCookieName(80)), c.value);
  }
}

TEST(PageAccess, ThePageCarriesTheTokenInItsSlot) {
  const std::string page = pageWithToken("0123abcd");
  // Searches for the whole element, so a token put outside the quotes fails too.
  EXPECT_NE(page.find(R"(<meta name="ri-token" content="0123abcd">)"), std::string::npos);
}

}  // namespace
}  // namespace ui::internal
