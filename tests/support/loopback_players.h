// Test support: simulated players, each at an address of its own on
// loopback (127.0.0.x), all on one ECP port as the players of a network all
// answer on 8060. They run on the program's event loop; a test drives the
// code under test with platform::run() meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "roku_sim/simulated_player.h"

namespace roku::testing_players {

class LoopbackPlayers {
 public:
  LoopbackPlayers() = default;
  LoopbackPlayers(const LoopbackPlayers&) = delete;
  LoopbackPlayers& operator=(const LoopbackPlayers&) = delete;
  ~LoopbackPlayers() {
    for (auto& p : players_) p->stop();
  }

  // Starts a player at `address` whose behaviour is `config`.
  sim::SimulatedPlayer& add(const std::string& address, sim::PlayerConfig config = {}) {
    auto options = sim::SimulatedPlayer::Options::forTests();
    options.address = address;
    options.ecpPort = ecpPort_;  // the first one's port is the system's choice
    options.config = std::move(config);
    players_.push_back(std::make_unique<sim::SimulatedPlayer>(options));
    players_.back()->start();
    ecpPort_ = players_.back()->ecpPort();
    return *players_.back();
  }

  std::uint16_t ecpPort() const { return ecpPort_; }

 private:
  std::uint16_t ecpPort_ = 0;
  std::vector<std::unique_ptr<sim::SimulatedPlayer>> players_;
};

// A device-information document whose name holds a long run of spaces
// between two words: what once made the name's trimming give up.
inline std::string deviceInfoWithSpacedName(const std::string& serialNumber) {
  return "<device-info><serial-number>" + serialNumber +
         "</serial-number><user-device-name>Living" + std::string(30000, ' ') +
         "Room</user-device-name><model-name>Roku Ultra</model-name></device-info>";
}

}  // namespace roku::testing_players
