// Who may load the installer page, and what they get.
//
// The page's address carries the access token (/?t=TOKEN); the page's script
// takes it out of the address bar. The first load with it also sets a
// session cookie (HttpOnly, SameSite=Strict, for the program's life), with
// which "/" is served again, so that a reload works. The page finds the
// token in its <meta name="ri-token"> element, however it was loaded. A
// load of "/" with neither the token nor the cookie gets kNotHerePage, with
// status 403. The interface (/api/) takes the token only, as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui::internal {

// The cookie's name, with the server's port in it: browsers keep cookies per
// host, not per port, and two installers must not take each other's.
std::string sessionCookieName(unsigned short port);

// The Set-Cookie value that keeps `value` under `name` for the session.
std::string sessionCookie(std::string_view name, std::string_view value);

// The value of the cookie `name` in a Cookie header ("a=1; name=v"); none
// when it is not there. The first one counts.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// The page with `token` (hex digits) filled in.
std::string pageWithToken(std::string_view token);

// The page for a load of "/" without the token or the session.
extern const std::string_view kNotHerePage;

}  // namespace ui::internal
