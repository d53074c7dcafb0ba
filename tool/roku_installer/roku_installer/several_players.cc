/*
 * Handles the text around an install on several players: it reads which ones the user picked,
 * marks output lines with the player they belong to, and reports how each ended. chosenPlayers()
 * turns the answer into 0-based indexes and falls back to the first player rather than failing.
 * linePrefixes() chooses the names that prefixedLines() can put before each line. summaryLine()
 * and jsonDocument() present the same PlayerEnd records, one for people and one for scripts, and
 * share the outcome words.
 */
#include "roku_installer/several_players.h"

#include <algorithm>
#include <array>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/utf8.h"

namespace cli {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The 0-based player that a whole decimal number with an optional sign picks
// among `count`, held within the list; none when `word` is no such number.
std::optional<std::size_t> numbered(std::string_view word, std::size_t count) {
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return std::nullopt;
  }
  // Any negative number is held at the first player, without working out its value.
  if (negative) return 0;
  // Saturate: any number above the count picks the last player.
  std::size_t n = 0;
  for (const char c : word) {
    n = n * 10 + static_cast<std::size_t>(c - '0');
    // Leaving as soon as n passes `count` also keeps a long run of digits from overflowing. With 3
    // players "12" leaves at 12 and gives index 2. `count` must be at least 1, since count - 1
    // would wrap at zero.
    if (n > count) return count - 1;
  }
  // Both "0" and "1" pick the first player.
  return n == 0 ? 0 : n - 1;
}

bool isAll(std::string_view answer) {
  constexpr std::string_view kAll = "all";
  // The size is compared first so that std::equal() cannot run past kAll. Setting bit 0x20 turns
  // an ASCII capital into its small letter, so "ALL" and "All" match too.
  return answer.size() == kAll.size() &&
         std::equal(answer.begin(), answer.end(), kAll.begin(),
                    [](char a, char b) { return (a | 0x20) == b; });
}

// The words of `text` between commas and white space.
std::vector<std::string_view> words(std::string_view text) {
  // The pieces are views into `text`, which must outlive them. A run of separators counts as one,
  // so "1, 3" gives "1" and "3" with no empty word between.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(", \t", at);
    if (start == std::string_view::npos) break;
    auto end = text.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

std::string firstSentence(std::string_view message) {
  std::string_view text = trimmed(message);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '.' && (at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n')) {
      text = text.substr(0, at);
      break;
    }
  }
  if (const auto end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  return std::string(text);
}

// The note in a summary line's brackets: the sentence's beginning read on
// after "refused (", so its first word, when an ordinary one, in lower case.
std::string bracketNote(std::string_view message) {
  std::string note = firstSentence(message);
  // The space at the end of each entry makes it match a whole word only. A first word not listed,
  // such as a name, keeps its capital.
  static constexpr std::array<std::string_view, 6> kOrdinary = {
      "The ", "A ", "This ", "Could ", "Nothing ", "Something "};
  for (const std::string_view word : kOrdinary) {
    if (note.starts_with(word)) {
      note[0] = static_cast<char>(note[0] | 0x20);
      break;
    }
  }
  return note;
}

boost::json::value text(std::string_view value) {
  return boost::json::string(platform::utf8::decodeLenient(value));
}

// Gives null for an empty value, so a script can tell a missing serial without testing for "".
boost::json::value textOrNull(std::string_view value) {
  if (value.empty()) return nullptr;
  return text(value);
}

}  // namespace

std::vector<std::size_t> chosenPlayers(std::string_view answer, std::size_t count) {
  answer = trimmed(answer);
  std::vector<std::size_t> picked;
  if (isAll(answer)) {
    for (std::size_t i = 0; i < count; ++i) picked.push_back(i);
    return picked;
  }
  const std::vector<std::string_view> list = words(answer);
  if (list.empty()) return {0};
  // A single word that is no number picks the first player, just as an empty answer does.
  if (list.size() == 1) return {numbered(list.front(), count).value_or(0)};
  for (const std::string_view word : list) {
    const auto index = numbered(word, count);
    // One unreadable word discards the whole list, including the numbers already picked, and
    // leaves the first player alone.
    if (!index) return {0};
    picked.push_back(*index);
  }
  // std::unique() removes only neighbouring repeats, so the sort has to come first. With 4 players
  // "3,1,3" becomes 2, 0, 2 and ends as 0, 2.
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  return picked;
}

std::vector<std::string> linePrefixes(const std::vector<roku::RokuDevice>& players) {
  std::vector<std::string> out;
  for (const auto& player : players) {
    // The count includes the player itself, so a name is shared only above 1. Two players called
    // "Bedroom" then both get their label() instead.
    const auto sameName = std::count_if(players.begin(), players.end(), [&](const auto& other) {
      return other.name == player.name;
    });
    out.push_back(player.name.empty() || sameName > 1 ? player.label() : player.name);
  }
  return out;
}

// Empty lines get no prefix and every line break is kept: "a\n\nb\n" with "X: " becomes "X:
// a\n\nX: b\n". The start of `text` is treated as the start of a line.
std::string prefixedLines(std::string_view text, std::string_view prefix) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const auto end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (!line.empty()) {
      out += prefix;
      out += line;
    }
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    at = end + 1;
  }
  return out;
}

std::string_view outcomeWord(PlayerOutcome outcome) {
  switch (outcome) {
    case PlayerOutcome::installed:
      return "installed";
    case PlayerOutcome::identical:
      return "identical";
    case PlayerOutcome::refused:
      return "refused";
    case PlayerOutcome::failed:
      return "failed";
    case PlayerOutcome::skipped:
      return "skipped";
  }
  // Reached only by a value that is none of the enumerators; it is reported as a failure.
  return "failed";
}

bool succeeded(PlayerOutcome outcome) {
  return outcome == PlayerOutcome::installed || outcome == PlayerOutcome::identical;
}

// A refusal with the message "The Roku said no. Try again." reads "Bedroom: refused (the Roku said
// no)". A success carries no note, even when it has a message.
std::string summaryLine(const PlayerEnd& end) {
  std::string line = end.label + ": " + std::string(outcomeWord(end.outcome));
  if (succeeded(end.outcome)) return line;
  const std::string note = bracketNote(end.message);
  if (!note.empty()) line += " (" + note + ")";
  return line;
}

std::string jsonDocument(const std::optional<PackageFacts>& package,
                         const std::vector<PlayerEnd>& players) {
  boost::json::object document;
  if (package) {
    boost::json::object facts;
    facts["name"] = text(package->name);
    // The key is present even when the version is not known, with null as its value.
    facts["version"] = package->version ? text(*package->version) : boost::json::value(nullptr);
    document["package"] = std::move(facts);
  } else {
    // Without package facts the key stays and holds null, so the document has the same top-level
    // keys either way.
    document["package"] = nullptr;
  }
  boost::json::array list;
  for (const PlayerEnd& end : players) {
    boost::json::object player;
    player["host"] = text(end.host);
    player["serial"] = textOrNull(end.serial);
    player["label"] = text(end.label);
    player["outcome"] = boost::json::string(outcomeWord(end.outcome));
    player["message"] = text(end.message);
    player["details"] = text(end.details);
    list.push_back(std::move(player));
  }
  document["players"] = std::move(list);
  return boost::json::serialize(document) + "\n";
}

}  // namespace cli
