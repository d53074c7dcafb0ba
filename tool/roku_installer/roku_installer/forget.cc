// --forget: everything the program remembered between runs goes, the
// passwords in the system's keyring and the players' list, and the count of
// each is said.
#include <cstddef>
#include <string>

#include "platform/keyring.h"
#include "platform/terminal.h"
#include "roku/finding/remembered_players.h"
#include "roku_installer/modes.h"

namespace cli {
namespace {

std::string counted(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int forgetRemembered() {
  const std::size_t passwords = platform::keyring::forgetAllNow();
  const std::size_t players = roku::forgetRememberedPlayers();
  platform::terminal::out("Forgot " + counted(passwords, "password", "passwords") + " and " +
                          counted(players, "player", "players") + ".\n");
  return 0;
}

}  // namespace cli
