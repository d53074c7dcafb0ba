// JSON parsed so that no byte of it is left behind in freed memory: a
// request body can carry the developer password.
//
// The value, and the parser's own scratch space, take their memory from a
// resource that overwrites each block as it is given back. Failures: none
// thrown; a malformed text is told through `ec`, as boost::json::parse does.
#pragma once

#include <string_view>

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

namespace ui::internal {

boost::json::value parseWiping(std::string_view text, boost::system::error_code& ec);

}  // namespace ui::internal
