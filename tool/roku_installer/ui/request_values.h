// Reading the values of a request object: the player's address and texts.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace ui::internal {

// The member as text: the empty text when absent or null, a JSON text as it
// is, any other value in its JSON form (42, true, [1,2]).
std::string memberText(const boost::json::object& request, std::string_view key);

// The player's address from the "host" member: white space removed at both
// ends, a leading "http://" or "https://" removed, and everything from the
// first "/" or ":" on cut off. What is left must be a letter or digit
// followed by letters, digits, dots and hyphens; otherwise FormatFailure
// "That is not an address. Use something like 192.168.1.40.".
std::string normaliseHost(const boost::json::object& request);

}  // namespace ui::internal
