// Waking a remembered player from deep sleep with Wake-on-LAN, as the phone
// remote apps do: one magic packet (6 bytes 0xFF, then the player's MAC 16
// times) to UDP port 9 at the broadcast address of each interface worth a
// search whose network holds the player's remembered address; then the
// player is asked again, once a second, until it answers or its wait ends.
//
// The MAC comes from the player itself: the WAKEUP header of its SSDP answer
// ("WAKEUP: MAC=aa:bb:cc:dd:ee:ff;Timeout=10"), else its device information
// (wifi-mac or ethernet-mac, as its network-type says). The wait is the
// header's Timeout when it gave one, at most kMaxWakeWait, else kWakeWait.
//
// Nothing here fails: a MAC that does not read, an interface that cannot
// send and a player that stays asleep all give nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "platform/task.h"
#include "roku/finding/remembered_players.h"

namespace roku {

constexpr std::chrono::seconds kWakeWait{10};
constexpr std::chrono::seconds kMaxWakeWait{30};
constexpr std::uint16_t kWakePort = 9;

using Mac = std::array<std::uint8_t, 6>;

// Six two-digit hexadecimal bytes joined by ":" or "-"; none otherwise.
std::optional<Mac> parseMac(std::string_view text);
// Lowercase, joined by ":".
std::string macText(const Mac& mac);

// The 102 bytes of the magic packet for `mac`.
std::string magicPacket(const Mac& mac);

// What an SSDP answer's WAKEUP header says.
struct WakeFacts {
  std::string mac;     // as macText gives it
  int timeoutSeconds = 0;  // 0: none given
};
std::optional<WakeFacts> parseWakeupHeader(std::string_view answer);

// The facts of the WAKEUP headers that answers from `host` carried in this
// process's searches (discovery.cc notes them), the last one kept.
void noteWakeFacts(const std::string& host, WakeFacts facts);
std::optional<WakeFacts> wakeFactsOf(const std::string& host);

// The broadcast addresses of the interfaces worth a search (worthSearching)
// whose network holds `host`, without repeats; none for a host that is not
// a dotted address.
std::vector<std::string> wakeBroadcasts(const std::vector<platform::NetworkInterface>& interfaces,
                                        std::string_view host);

// The wait after the packet: the player's own Timeout when it gave one, held
// to kMaxWakeWait, else kWakeWait.
platform::Duration wakeWait(int timeoutSeconds);

// Wakes `player` (which needs a MAC) and asks it until its wait ends; gives
// its host when it answered with its own serial number.
platform::Task<std::optional<std::string>> wakePlayer(RememberedPlayer player,
                                                      std::uint16_t ecpPort = 8060,
                                                      std::uint16_t wakePort = kWakePort);

}  // namespace roku
