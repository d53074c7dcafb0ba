/*
 * Wakes a sleeping player over the local network and waits until it answers. A WAKEUP header gives
 * the MAC address and the wait, and such facts can be kept by host in a map that lasts as long as
 * the process and has no lock. wakePlayer() does not read that map: it works from the remembered
 * player it is given, sends a magic packet to the broadcast address of each local network that
 * holds the host, then probes the host until the expected serial number comes back or the wait
 * runs out.
 */
#include "roku/finding/wake.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/sockets.h"
#include "roku/finding/device_probe.h"
#include "roku/finding/discovery.h"

namespace roku {
namespace {

using Clock = std::chrono::steady_clock;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Read on the loop's one thread only.
std::map<std::string, WakeFacts>& seenFacts() {
  static std::map<std::string, WakeFacts> facts;
  return facts;
}

// The value after `key=` in a header value of ";"-separated parts.
std::optional<std::string_view> part(std::string_view value, std::string_view key) {
  while (!value.empty()) {
    const auto end = value.find(';');
    std::string_view item = value.substr(0, end);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // The size test comes first because it keeps both the index and std::equal inside the item. In
    // "MAC=d8:31:34:0a:0b:0c; Timeout=25" the key Timeout gives "25"; "Timeout=" gives an empty
    // value, which is not the same as no value.
    if (item.size() > key.size() && item[key.size()] == '=' &&
        std::equal(key.begin(), key.end(), item.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return item.substr(key.size() + 1);
    }
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Mac> parseMac(std::string_view text) {
  // Six pairs of digits and five separators make 17 characters. This test keeps every index below
  // in range, the last pair being at 15 and 16.
  if (text.size() != 17) return std::nullopt;
  Mac mac{};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') return std::nullopt;
    const int high = hexDigit(text[at]);
    const int low = hexDigit(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return mac;
}

// Lower case with colons, whatever parseMac() accepted: D8-31-34-0A-0B-0C comes out as
// d8:31:34:0a:0b:0c.
std::string macText(const Mac& mac) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i > 0) out.push_back(':');
    out.push_back(kHex[mac[i] >> 4]);
    out.push_back(kHex[mac[i] & 0xF]);
  }
  return out;
}

std::string magicPacket(const Mac& mac) {
  // Six FF bytes, then the address 16 times: 6 + 16 * 6 = 102 bytes.
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  return packet;
}

std::optional<WakeFacts> parseWakeupHeader(std::string_view answer) {
  // Header lines, the name matched without regard to case.
  std::size_t start = 0;
  while (start < answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Moved on before the `continue` below, or a line with another name would be read again
    // without end.
    start = end + 1;
    constexpr std::string_view kName = "wakeup:";
    if (line.size() < kName.size() ||
        !std::equal(kName.begin(), kName.end(), line.begin(),
                    [](char a, char b) { return a == std::tolower(b); })) {
      continue;
    }
    const std::string_view value = line.substr(kName.size());
    const auto macPart = part(value, "MAC");
    const auto mac = macPart ? parseMac(*macPart) : std::nullopt;
    // The first header of this name decides: if its MAC is absent or does not read, later lines
    // are not tried.
    if (!mac) return std::nullopt;
    // A timeout of 0 means that no usable wait was given; wakeWait() turns it into the default.
    WakeFacts facts{macText(*mac), 0};
    if (const auto timeout = part(value, "Timeout")) {
      // At most four digits: a longer value is no wait to take, and is not
      // read further (its digits would overflow the count).
      int seconds = 0;
      bool whole = !timeout->empty() && timeout->size() <= 4;
      for (std::size_t i = 0; whole && i < timeout->size(); ++i) {
        const char c = (*timeout)[i];
        if (c < '0' || c > '9') whole = false;
        else seconds = seconds * 10 + (c - '0');
      }
      if (whole) facts.timeoutSeconds = seconds;
    }
    return facts;
  }
  return std::nullopt;
}

void noteWakeFacts(const std::string& host, WakeFacts facts) {
  auto& seen = seenFacts();
  // A flood of answers cannot grow the map past the hosts a search keeps.
  if (seen.size() >= kMaxDiscoveredHosts && !seen.count(host)) return;
  // Newer facts replace older ones, and a host already in the map is updated even when the map is
  // full.
  seen[host] = std::move(facts);
}

std::optional<WakeFacts> wakeFactsOf(const std::string& host) {
  const auto& seen = seenFacts();
  const auto it = seen.find(host);
  if (it == seen.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> wakeBroadcasts(const std::vector<platform::NetworkInterface>& interfaces,
                                        std::string_view host) {
  std::vector<std::string> out;
  const auto target = platform::ipv4Number(host);
  // Without an IPv4 address no network can be matched, so the list stays empty and wakePlayer()
  // gives up without sending or probing.
  if (!target) return out;
  for (const auto& i : interfaces) {
    // The shift below needs a prefix above 0, since shifting a 32-bit value by 32 is undefined;
    // /31 and /32 leave no separate broadcast address.
    if (!worthSearching(i) || i.prefixLength <= 0 || i.prefixLength > 30) continue;
    const auto address = platform::ipv4Number(i.address);
    if (!address) continue;
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - i.prefixLength);
    if ((*address & mask) != (*target & mask)) continue;
    std::string broadcast = platform::dottedIpv4((*address & mask) | ~mask);
    if (std::find(out.begin(), out.end(), broadcast) == out.end()) out.push_back(std::move(broadcast));
  }
  return out;
}

platform::Duration wakeWait(int timeoutSeconds) {
  if (timeoutSeconds <= 0) return kWakeWait;
  return std::min<platform::Duration>(std::chrono::seconds(timeoutSeconds), kMaxWakeWait);
}

platform::Task<std::optional<std::string>> wakePlayer(RememberedPlayer player,
                                                      std::uint16_t ecpPort,
                                                      std::uint16_t wakePort) {
  const auto mac = parseMac(player.mac);
  if (!mac) co_return std::nullopt;
  const std::string packet = magicPacket(*mac);
  bool sent = false;
  for (const std::string& broadcast : wakeBroadcasts(platform::ipv4Interfaces(), player.host)) {
    try {
      platform::UdpSocket::Options options;
      // The system refuses to send to a broadcast address unless the socket has asked for it.
      options.broadcast = true;
      platform::UdpSocket socket(options);
      co_await socket.sendTo(packet, broadcast, wakePort);
      sent = true;
    } catch (const platform::Failure&) {
      // This network cannot be reached now; another may.
    }
  }
  // One network that took the packet is enough to go on. That it was sent does not show that the
  // player received it, hence the probing below.
  if (!sent) co_return std::nullopt;

  const auto deadline = Clock::now() + wakeWait(player.wakeSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<platform::Duration>(deadline - Clock::now());
    if (left <= platform::Duration::zero()) co_return std::nullopt;
    // Cut to the time left, so that the last probe is not given longer than the deadline allows.
    const auto limit = std::min<platform::Duration>(left, std::chrono::seconds(1));
    const auto asked = Clock::now();
    // Awaited by name: see platform/task.h.
    auto probing = probeDevice(player.host, limit, ecpPort);
    const std::optional<DeviceIdentity> identity = co_await std::move(probing);
    // Another device may hold the address by now; an answer with a different serial number does
    // not end the wait.
    if (identity && identity->serialNumber == player.serialNumber) co_return player.host;
    // A refusal comes back at once: the next question a second after this one.
    const auto pause = std::min<Clock::duration>(std::chrono::seconds(1) - (Clock::now() - asked),
                                                 deadline - Clock::now());
    // A refusal after 20 ms leaves 980 ms to sleep; a probe that used its whole second leaves
    // nothing, and the next one starts at once.
    if (pause > Clock::duration::zero()) {
      co_await platform::sleep(std::chrono::duration_cast<platform::Duration>(pause));
    }
  }
}

}  // namespace roku
