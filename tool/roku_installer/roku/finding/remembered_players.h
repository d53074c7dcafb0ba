// The players used last time: after a successful install the program
// remembers the player (address, serial number, label), so that the next run
// can find it again when the SSDP search finds nothing.
//
// The list lives in $XDG_STATE_HOME/roku_installer/players.json (else
// ~/.local/state/...), most recent first, at most kMaxRememberedPlayers,
// written whole and atomically with mode 0600. It never holds a password.
// It is read only when it is a regular file of the user's own that no one
// else may write, of at most kRememberedPlayersLimit bytes, and without
// following a link or waiting on a FIFO (platform::readSmallPrivateFile).
// Nothing here fails: a missing, unreadable, foreign or malformed file reads
// as an empty list, and a file that cannot be written is left as it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task.h"
#include "roku/player/roku_client.h"

namespace roku {

constexpr std::size_t kMaxRememberedPlayers = 8;
// The largest players.json that is read (and written).
constexpr std::size_t kRememberedPlayersLimit = 64 * 1024;

struct RememberedPlayer {
  std::string host;
  std::string serialNumber;
  std::string label;
  // For waking it (wake.h): its MAC as macText gives it, empty when unknown,
  // and the wait its WAKEUP header named (0: none).
  std::string mac{};
  int wakeSeconds = 0;
  // Its name alone (the user's name for it), for "Waking NAME..."; empty
  // when it has none.
  std::string name{};

  bool operator==(const RememberedPlayer&) const = default;
};

// --- The file's content (pure).

// The players of a players.json text; "mac" (one parseMac reads),
// "wakeSeconds" (1 to 30) and "name" are optional and left out of the text
// when empty. An entry without a text host and serial number is skipped, and so is one whose host is neither an IPv4 address nor
// a plain host name (letters, digits, hyphens and dots only); anything that
// is not the expected JSON object gives an empty list. At most
// kMaxRememberedPlayers, the first ones.
std::vector<RememberedPlayer> parseRememberedPlayers(std::string_view text);

// The players.json text of `players`.
std::string serialiseRememberedPlayers(const std::vector<RememberedPlayer>& players);

// `players` with `player` first, without any other entry of the same host or
// serial number, cut to kMaxRememberedPlayers.
std::vector<RememberedPlayer> withPlayer(std::vector<RememberedPlayer> players,
                                         RememberedPlayer player);

// --- The file.

// Where the list lives; none when there is no state folder (no HOME).
std::optional<std::string> rememberedPlayersPath();

std::vector<RememberedPlayer> loadRememberedPlayers();

// Puts `player` first in the file's list, leaving out the oldest players
// while the list is larger than kRememberedPlayersLimit. Gives whether it
// was written.
bool savePlayer(const RememberedPlayer& player);

// Removes the file (--forget); gives how many players it held. A file that
// cannot be removed counts none.
std::size_t forgetRememberedPlayers();

// --- Use.

// Asks the player behind `client` for its device information (within
// `limit`) and, when it names a serial number, saves it, with the MAC and
// wait of its SSDP WAKEUP header when a search this run heard one, else the
// MAC its device information names. For the end of an install.
platform::Task<void> rememberPlayer(RokuClient& client,
                                    platform::Duration limit = std::chrono::seconds(2));

// The remembered players that answer at their address with their own serial
// number, each asked within `limit`, all at once; sorted, without repeats.
platform::Task<std::vector<std::string>> rememberedHostsThatAnswer(
    std::vector<RememberedPlayer> players, platform::Duration limit = std::chrono::seconds(1),
    std::uint16_t ecpPort = 8060);

}  // namespace roku
