// Simulated players (the built roku_sim) for end-to-end tests: each on its own
// 127.0.0.x address with the player's standard ports and its control endpoint
// on kSimControlPort, running for the length of a test; and what a player's
// control endpoint reports (GET /state, /records).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "support/program_run.h"

namespace testing_support {

constexpr int kSimControlPort = 9000;

// One simulated player: its address and further roku_sim flags.
struct Player {
  std::string address;
  std::vector<std::string> flags;
};

class Players {
 public:
  explicit Players(const std::vector<Player>& players);
  // Whether every player said it was ready.
  bool ready() const;

 private:
  std::vector<std::unique_ptr<BackgroundProgram>> running_;
};

// The JSON that the control endpoint of the player at `address` gives for
// `method` `path` (POST /reset, for one, with an empty body).
boost::json::value simControl(const std::string& address, const std::string& path,
                              const std::string& method = "GET");

// The bytes of the last package that the player at `address` received (the
// file of its last POST /plugin_install); empty when it received none.
std::string lastUploadedFile(const std::string& address);

}  // namespace testing_support
