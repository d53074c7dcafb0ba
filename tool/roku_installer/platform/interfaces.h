// The computer's IPv4 network interfaces, as the kernel lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NetworkInterface {
  std::string name;         // e.g. "eth0"
  std::string address;      // dotted IPv4 address
  int prefixLength = 0;     // 24 for a 255.255.255.0 netmask
  bool up = false;          // IFF_UP and IFF_RUNNING (it has a carrier)
  bool multicast = false;   // IFF_MULTICAST
  bool loopback = false;    // IFF_LOOPBACK
  bool pointToPoint = false;  // IFF_POINTOPOINT (VPN tunnels, PPP)
};

// One entry for each IPv4 address of each interface, in the kernel's order.
// Gives an empty list when the interfaces cannot be read; never fails.
std::vector<NetworkInterface> ipv4Interfaces();

// A dotted IPv4 address as a number in host order (10.0.0.1 is 0x0A000001);
// none when the text is not one.
std::optional<std::uint32_t> ipv4Number(std::string_view dotted);

// The dotted form of such a number.
std::string dottedIpv4(std::uint32_t number);

}  // namespace platform
