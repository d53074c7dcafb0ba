#include "platform/interfaces.h"

// The conversions between dotted and numbered addresses; the interface list
// itself is in interfaces_posix.cc and interfaces_windows.cc.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>

namespace platform {

std::optional<std::uint32_t> ipv4Number(std::string_view dotted) {
  in_addr address{};
  if (::inet_pton(AF_INET, std::string(dotted).c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::string dottedIpv4(std::uint32_t number) {
  in_addr address{};
  address.s_addr = htonl(number);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace platform
