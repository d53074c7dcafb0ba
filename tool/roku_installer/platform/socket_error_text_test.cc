/*
 * Checks both ways socketErrorText() finds its words: codes in its table must give the fixed text
 * exactly, and other codes their own message in lower case.
 */
#include "platform/socket_error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>

namespace platform {
namespace {

namespace error = boost::asio::error;

TEST(SocketErrorText, CommonNetworkErrorsHaveTheCLibrarysWordsOnEverySystem) {
  struct Case {
    boost::system::error_code code;
    const char* words;
  };
  const std::vector<Case> cases = {
      {.code = error::connection_refused, .words = "connection refused"},
      {.code = error::connection_reset, .words = "connection reset by peer"},
      {.code = error::timed_out, .words = "connection timed out"},
      {.code = error::network_unreachable, .words = "network is unreachable"},
      {.code = error::host_unreachable, .words = "no route to host"},
      {.code = error::address_in_use, .words = "address already in use"},
  };
  // The code's number is printed on a mismatch to tell which row failed; it differs between
  // systems.
  for (const auto& c : cases) EXPECT_EQ(socketErrorText(c.code), c.words) << c.code.value();
}

TEST(SocketErrorText, OtherErrorsAreTheirOwnTextInLowerCase) {
  // Boost's own words, the same everywhere.
  EXPECT_EQ(socketErrorText(error::eof), "end of file");
  // The system's words, whatever they are.
  const std::string words = socketErrorText(error::no_buffer_space);
  // An empty text would pass the check for capitals below, so it is ruled out first.
  EXPECT_FALSE(words.empty());
  EXPECT_TRUE(std::none_of(words.begin(), words.end(),
                           [](unsigned char c) { return std::isupper(c) != 0; }))
      << words;
}

}  // namespace
}  // namespace platform
