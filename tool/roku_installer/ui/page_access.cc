/*
 * Builds the texts behind access to the page: the session cookie's name and value, the page with
 * its token, and the page shown instead. A cookie set under sessionCookieName and sessionCookie is
 * found again by passing that same name to cookieValue. The functions share no state and return
 * strings of their own, so a result outlives the views passed in.
 */
#include "ui/page_access.h"

#include "ui/page.h"

namespace ui::internal {
namespace {

// Must match the element in the page byte for byte, as it is looked up by plain search; otherwise
// the page goes out without a token.
constexpr std::string_view kTokenSlot = R"(<meta name="ri-token" content="">)";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

const std::string_view kNotHerePage =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>VelvetCast for Roku</title>\n"
    "<style>body{font:1.1rem/1.5 system-ui,sans-serif;max-width:36rem;margin:3rem auto;"
    "padding:0 1rem}</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>VelvetCast for Roku</h1>\n"
    "<p>This page belongs to a VelvetCast Roku installer that has ended, or it was opened from "
    "another address. Start VelvetCast Roku Installer again.</p>\n"
    "</body>\n"
    "</html>\n";

std::string sessionCookieName(unsigned short port) {
  return "ri_session_" + std::to_string(port);
}

std::string sessionCookie(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view pair = trimmed(header.substr(0, end));
    // Moves on before the checks below, so that continue goes to the next pair; the last pair
    // leaves the header empty and ends the loop.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trimmed(pair.substr(0, equals)) == name) return std::string(trimmed(pair.substr(equals + 1)));
  }
  return std::nullopt;
}

std::string pageWithToken(std::string_view token) {
  std::string page(kPageHtml);
  const std::size_t at = page.find(kTokenSlot);
  // The slot is in page.html; its test makes sure.
  if (at != std::string::npos) {
    // Two back from the slot's end lies between the empty quotes, before the closing "> of the
    // element.
    page.insert(at + kTokenSlot.size() - 2, token);
  }
  return page;
}

}  // namespace ui::internal
