// An HTTP reply as the tests see it: status, header lines in the order they
// came, and body. Header-only, so that programs outside the test library (the
// fuzz targets) can use it too.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace testing_support {

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of this name (names compared without
  // regard to ASCII case, as HTTP does).
  std::optional<std::string> header(std::string_view name) const {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [&](char a, char b) { return lower(a) == lower(b); })) {
        return v;
      }
    }
    return std::nullopt;
  }

  // The body as JSON; throws boost::system::system_error when it is not.
  boost::json::value json() const { return boost::json::parse(body); }
};

}  // namespace testing_support
