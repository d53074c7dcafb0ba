// RokuException: a failure the program words itself. Its message is one or
// more finished sentences for the user; what() is the message alone.
#pragma once

#include <stdexcept>
#include <string>

namespace roku {

class RokuException : public std::runtime_error {
 public:
  explicit RokuException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
  std::string toString() const { return what(); }
};

}  // namespace roku
