// What terminal mode decides when it installs on several players: which
// players an answer picks, how each player's lines are told apart, and how
// each player's end is summed up, as a line and in the JSON document of
// --json. Pure functions; the dialogue (terminal_mode.cc) does the talking.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roku/player/roku_device.h"

namespace cli {

// The 0-based players that the answer to "Which one? (number, several like
// 1,3, or all)" picks among `count` (at least 1), in list order:
//   - "all" (any case): every player;
//   - numbers separated by commas or spaces ("1,3", "1, 3", "1 3"): those
//     players, each number held within the list as a single one is, a
//     player named twice picked once;
//   - anything else, as ever: a single whole decimal number with an optional
//     sign counts from 1 and is held within the list (0 or less: the first,
//     above the count: the last); an unreadable answer (empty, letters, a
//     fraction, a list with anything but numbers in it) picks the first.
std::vector<std::size_t> chosenPlayers(std::string_view answer, std::size_t count);

// How each player's lines begin ("Bedroom: "): its name; the whole label
// when it has no name or shares its name with another of `players`.
std::vector<std::string> linePrefixes(const std::vector<roku::RokuDevice>& players);

// `text` with `prefix` before each of its lines that holds anything; empty
// lines (the blank line a text begins with, for one) stay empty.
std::string prefixedLines(std::string_view text, std::string_view prefix);

// How one player's install ended, as the summary and the JSON document say.
enum class PlayerOutcome { installed, identical, refused, failed, skipped };

// "installed", "identical", "refused", "failed", "skipped".
std::string_view outcomeWord(PlayerOutcome outcome);

// installed and identical count as success.
bool succeeded(PlayerOutcome outcome);

struct PlayerEnd {
  std::string host;
  // The serial number the player gave; empty when it gave none.
  std::string serial;
  std::string label;
  PlayerOutcome outcome = PlayerOutcome::skipped;
  // The sentence that says it (the player's answer, the failure's sentence,
  // the version verdict of a player left as it was).
  std::string message;
  // The player's console lines about a refusal; empty when none.
  std::string details;
};

// The summary's line of one player: its label, ": ", the outcome's word and,
// for an outcome other than installed and identical, its message's first
// sentence in brackets, the closing full stop dropped and a leading "The",
// "A", "This", "Could", "Nothing" or "Something" lower-cased:
// "Bedroom (Roku Express) 192.168.1.41: refused (the Roku could not unpack
// the channel file)".
std::string summaryLine(const PlayerEnd& end);

// What the package was, for the JSON document.
struct PackageFacts {
  std::string name;
  // The version its manifest gives; none when it gives none.
  std::optional<std::string> version;
};

// The document of --json, one line with its line feed:
// {"package": {"name", "version"} or null when no package was at hand,
//  "players": [{"host", "serial", "label", "outcome", "message", "details"}]}
// in the players' order; "serial" and "version" are null when not known,
// the other values strings ("details" empty when there are none). Text that
// is not UTF-8 has its malformed bytes replaced by U+FFFD.
std::string jsonDocument(const std::optional<PackageFacts>& package,
                         const std::vector<PlayerEnd>& players);

}  // namespace cli
