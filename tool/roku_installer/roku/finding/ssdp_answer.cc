/*
 * Takes the host out of an SSDP answer's Location header and, where the sender's address is given
 * too, accepts the host only if it equals that address.
 */
#include <boost/regex.hpp>

#include "roku/finding/discovery.h"

namespace roku {

std::optional<std::string> parseSsdpHost(std::string_view answer) {
  // In perl syntax "^" matches at the start of every line.
  static const boost::regex location(R"(^location:\s*https?://([^:/\s]+))",
                                     boost::regex::perl | boost::regex::icase);
  boost::cmatch match;
  if (!boost::regex_search(answer.data(), answer.data() + answer.size(), match, location)) {
    return std::nullopt;
  }
  return match[1].str();
}

std::optional<std::string> ssdpAnswerHost(std::string_view answer, std::string_view source) {
  auto host = parseSsdpHost(answer);
  if (!host || *host != source) return std::nullopt;
  return host;
}

}  // namespace roku
