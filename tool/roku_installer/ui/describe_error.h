// The sentence the browser installer shows for a failure, chosen by its kind.
#pragma once

#include <exception>
#include <string>

namespace ui {

// RokuException: its message. A download server that cannot be reached, a
// Roku that cannot be reached, a time limit, a broken HTTP exchange: a
// sentence of its own around the failure's short message. Anything else:
// "Something went wrong: " and the failure's text.
std::string describeError(const std::exception& failure);
std::string describeError(std::exception_ptr failure);

}  // namespace ui
