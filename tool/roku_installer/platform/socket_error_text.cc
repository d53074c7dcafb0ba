/*
 * Turns a socket's error code into short lower-case words by looking it up in a fixed table, and
 * falls back on the code's own message in lower case when the table has no entry.
 */
#include "platform/socket_error_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <boost/asio/error.hpp>

namespace platform {

std::string socketErrorText(const boost::system::error_code& ec) {
  namespace error = boost::asio::error;
  // Exactly the GNU C library's texts, lower-cased: on Linux this table
  // changes nothing, on Windows it replaces the system's sentences.
  static const std::array<std::pair<error::basic_errors, const char*>, 10> kPosixWording = {{
      {error::address_in_use, "address already in use"},
      {error::address_family_not_supported, "address family not supported by protocol"},
      {error::access_denied, "permission denied"},
      {error::connection_aborted, "software caused connection abort"},
      {error::connection_refused, "connection refused"},
      {error::connection_reset, "connection reset by peer"},
      {error::host_unreachable, "no route to host"},
      {error::network_down, "network is down"},
      {error::network_unreachable, "network is unreachable"},
      {error::timed_out, "connection timed out"},
  }};
  for (const auto& [code, wording] : kPosixWording) {
    // The comparison covers the category as well as the value, so an equal number from another
    // category does not match.
    if (ec == code) return wording;
  }
  std::string text = ec.message();
  // tolower() is undefined for negative values other than EOF, so bytes from 0x80 up must reach it
  // as unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace platform
