#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cstdint>

namespace platform {

std::vector<NetworkInterface> ipv4Interfaces() {
  std::vector<NetworkInterface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    NetworkInterface entry;
    entry.name = i->ifa_name;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    entry.address = text;
    if (i->ifa_netmask != nullptr) {
      const auto* mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
      entry.prefixLength = std::popcount(static_cast<std::uint32_t>(mask->sin_addr.s_addr));
    }
    // Up and running: a bridge or cable with nothing on it (IFF_RUNNING
    // unset) has nobody to answer a search or a sweep.
    entry.up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0;
    entry.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
    entry.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    entry.pointToPoint = (i->ifa_flags & IFF_POINTOPOINT) != 0;
    out.push_back(std::move(entry));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace platform
