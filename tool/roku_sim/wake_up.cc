// The player's MAC and the magic packet that wakes it (simulated_player.h).
#include <cctype>

#include "roku_sim/digest_check.h"
#include "roku_sim/simulated_player.h"

namespace sim {

std::string macAddressOf(const PlayerConfig& config) {
  if (!config.macAddress.empty()) return config.macAddress;
  // 02: a locally administered address, so it can be no real card's.
  const std::string hex = md5Hex(config.serialNumber);
  std::string mac = "02";
  for (std::size_t i = 0; i < 10; i += 2) mac += ":" + hex.substr(i, 2);
  return mac;
}

bool isMagicPacketFor(std::string_view datagram, std::string_view mac) {
  // The MAC's bytes, read here, with code of the simulator's own.
  std::string bytes;
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); i += 3) {
    auto digit = [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                         : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    bytes.push_back(static_cast<char>(digit(mac[i]) * 16 + digit(mac[i + 1])));
  }
  if (bytes.size() != 6) return false;
  std::string expected(6, '\xFF');
  for (int i = 0; i < 16; ++i) expected += bytes;
  return datagram.substr(0, expected.size()) == expected;
}

}  // namespace sim
