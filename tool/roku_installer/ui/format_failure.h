// A request that cannot be served in the form in which it came. Its message
// is meant for the page; request handling answers it with status 400.
#pragma once

#include <stdexcept>
#include <string>

namespace ui::internal {

class FormatFailure : public std::runtime_error {
 public:
  explicit FormatFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ui::internal
