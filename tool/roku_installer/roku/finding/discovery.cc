#include "roku/finding/discovery.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "platform/utf8.h"
#include "roku/finding/wake.h"

namespace roku {
namespace {

// The SSDP search for Roku's ECP service: six CR LF-terminated lines, the last
// one empty.
constexpr std::string_view kSearch =
    "M-SEARCH * HTTP/1.1\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "MAN: \"ssdp:discover\"\r\n"
    "ST: roku:ecp\r\n"
    "MX: 2\r\n"
    "\r\n";
static_assert(kSearch.size() == 94);

constexpr std::string_view kSsdpGroup = "239.255.255.250";
constexpr std::uint16_t kSsdpPort = 1900;

}  // namespace

bool worthSearching(const platform::NetworkInterface& interface) {
  return interface.up && interface.multicast && !interface.loopback && !interface.pointToPoint;
}

std::vector<std::string> searchAddresses(
    const std::vector<platform::NetworkInterface>& interfaces) {
  std::vector<std::string> out;
  for (const auto& i : interfaces) {
    if (!worthSearching(i)) continue;
    if (std::find(out.begin(), out.end(), i.address) == out.end()) out.push_back(i.address);
  }
  return out;
}

platform::Task<std::vector<std::string>> discoverHosts(platform::Duration wait) {
  // Declared before the sockets, so that the sockets (and with them the
  // listeners that add to the set) go first if the task is dropped midway.
  std::set<std::string> hosts;
  std::vector<std::unique_ptr<platform::UdpSocket>> sockets;
  platform::UdpSocket::Options options;
  options.address = "0.0.0.0";
  options.port = 0;
  options.reuseAddress = true;
  options.multicastTtl = 1;  // stays on the local network
  try {
    sockets.push_back(std::make_unique<platform::UdpSocket>(options));
  } catch (const platform::Failure&) {
    co_return std::vector<std::string>{};
  }
  for (const std::string& address : searchAddresses(platform::ipv4Interfaces())) {
    options.address = address;
    options.multicastInterface = address;
    try {
      sockets.push_back(std::make_unique<platform::UdpSocket>(options));
    } catch (const platform::Failure&) {
      // The address went away meanwhile, for instance: the others still search.
    }
  }

  for (auto& socket : sockets) {
    socket->listen([&hosts](std::string_view bytes, const std::string& from, std::uint16_t) {
      const std::string answer = platform::utf8::decodeLenient(bytes);
      auto host = ssdpAnswerHost(answer, from);
      if (!host || hosts.size() >= kMaxDiscoveredHosts) return;
      // Kept for remembering the player after an install (wake.h).
      if (auto facts = parseWakeupHeader(answer)) noteWakeFacts(*host, std::move(*facts));
      hosts.insert(std::move(*host));
    });
  }

  const platform::Duration half(wait.count() / 2);
  for (int i = 0; i < 2; ++i) {
    for (auto& socket : sockets) {
      try {
        co_await socket->sendTo(kSearch, kSsdpGroup, kSsdpPort);
      } catch (const platform::Failure&) {
        // No route to the group, for instance: listen anyway for the full wait.
      }
    }
    co_await platform::sleep(half);
  }
  for (auto& socket : sockets) socket->close();

  // std::set orders by byte value, which for UTF-8 is code-point order.
  co_return std::vector<std::string>(hosts.begin(), hosts.end());
}

}  // namespace roku
