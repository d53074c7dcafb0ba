#include "roku/finding/remembered_players.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "roku/finding/device_probe.h"
#include "roku/finding/wake.h"

namespace roku {
namespace {

// An IPv4 address in dotted form or a plain host name: letters, digits,
// hyphens and dots only. Anything else (a port, a path, a user, white space)
// would turn the address into another request than the one meant.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<std::string> text(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

platform::Task<std::optional<std::string>> answeringHost(RememberedPlayer player,
                                                         platform::Duration limit,
                                                         std::uint16_t ecpPort) {
  // Never fails: a player whose answer cannot be read is not there.
  // Awaited by name: see platform/task.h.
  auto probing = probeDevice(player.host, limit, ecpPort);
  const std::optional<DeviceIdentity> identity = co_await std::move(probing);
  // Addresses change hands: only the same player counts.
  if (identity && identity->serialNumber == player.serialNumber) co_return player.host;
  co_return std::nullopt;
}

}  // namespace

std::vector<RememberedPlayer> parseRememberedPlayers(std::string_view source) {
  std::vector<RememberedPlayer> out;
  boost::system::error_code ec;
  const boost::json::value document = boost::json::parse(source, ec);
  if (ec || !document.is_object()) return out;
  const auto* players = document.as_object().if_contains("players");
  if (!players || !players->is_array()) return out;
  for (const auto& entry : players->as_array()) {
    if (out.size() == kMaxRememberedPlayers) break;
    if (!entry.is_object()) continue;
    auto host = text(entry.as_object(), "host");
    auto serial = text(entry.as_object(), "serialNumber");
    if (!host || !serial || !isPlainHost(*host) || serial->empty()) continue;
    std::string label = text(entry.as_object(), "label").value_or(*host);
    RememberedPlayer player{std::move(*host), std::move(*serial), std::move(label)};
    if (auto mac = text(entry.as_object(), "mac")) {
      if (auto read = parseMac(*mac)) player.mac = macText(*read);
    }
    if (const auto* wait = entry.as_object().if_contains("wakeSeconds")) {
      if (wait->is_int64() && wait->as_int64() >= 1 && wait->as_int64() <= kMaxWakeWait.count()) {
        player.wakeSeconds = static_cast<int>(wait->as_int64());
      }
    }
    player.name = text(entry.as_object(), "name").value_or("");
    out.push_back(std::move(player));
  }
  return out;
}

std::string serialiseRememberedPlayers(const std::vector<RememberedPlayer>& players) {
  boost::json::array list;
  for (const auto& p : players) {
    boost::json::object entry;
    entry["host"] = p.host;
    entry["serialNumber"] = p.serialNumber;
    entry["label"] = p.label;
    if (!p.name.empty()) entry["name"] = p.name;
    if (!p.mac.empty()) entry["mac"] = p.mac;
    if (p.wakeSeconds > 0) entry["wakeSeconds"] = p.wakeSeconds;
    list.emplace_back(std::move(entry));
  }
  boost::json::object document;
  document["players"] = std::move(list);
  return boost::json::serialize(document) + "\n";
}

std::vector<RememberedPlayer> withPlayer(std::vector<RememberedPlayer> players,
                                         RememberedPlayer player) {
  std::erase_if(players, [&](const RememberedPlayer& p) {
    return p.host == player.host || p.serialNumber == player.serialNumber;
  });
  players.insert(players.begin(), std::move(player));
  if (players.size() > kMaxRememberedPlayers) players.resize(kMaxRememberedPlayers);
  return players;
}

std::optional<std::string> rememberedPlayersPath() {
  const auto home = platform::stateHome();
  if (!home) return std::nullopt;
  return *home + "/roku_installer/players.json";
}

std::vector<RememberedPlayer> loadRememberedPlayers() {
  const auto path = rememberedPlayersPath();
  if (!path) return {};
  try {
    return parseRememberedPlayers(
        platform::readSmallPrivateFile(*path, kRememberedPlayersLimit));
  } catch (const platform::Failure&) {
    return {};
  }
}

bool savePlayer(const RememberedPlayer& player) {
  const auto path = rememberedPlayersPath();
  if (!path) return false;
  // What is written must read back: the oldest players give way until the
  // list fits the size that is read.
  std::vector<RememberedPlayer> players = withPlayer(loadRememberedPlayers(), player);
  std::string text = serialiseRememberedPlayers(players);
  while (text.size() > kRememberedPlayersLimit && players.size() > 1) {
    players.pop_back();
    text = serialiseRememberedPlayers(players);
  }
  if (text.size() > kRememberedPlayersLimit) return false;
  try {
    platform::replaceFile(*path, text);
    return true;
  } catch (const platform::Failure&) {
    return false;
  }
}

std::size_t forgetRememberedPlayers() {
  const auto path = rememberedPlayersPath();
  if (!path) return 0;
  const std::size_t count = loadRememberedPlayers().size();
  std::error_code ec;
  // A file of someone else's, or a link, is not ours to count but goes all
  // the same: --forget leaves nothing behind that the program would read.
  if (!std::filesystem::remove(*path, ec) || ec) return 0;
  return count;
}

platform::Task<void> rememberPlayer(RokuClient& client, platform::Duration limit) {
  std::optional<DeviceIdentity> identity;
  try {
    identity = co_await client.identify(limit);
  } catch (const std::exception&) {
    // The install is done all the same; the player is just not remembered.
    co_return;
  }
  if (!identity || identity->serialNumber.empty()) co_return;
  RememberedPlayer player{client.host(), identity->serialNumber, identity->device.label()};
  player.name = identity->device.name;
  if (const auto heard = wakeFactsOf(client.host())) {
    player.mac = heard->mac;
    player.wakeSeconds = std::min(heard->timeoutSeconds, static_cast<int>(kMaxWakeWait.count()));
  } else if (const auto mac = parseMac(identity->mac)) {
    player.mac = macText(*mac);
  }
  (void)savePlayer(player);
}

platform::Task<std::vector<std::string>> rememberedHostsThatAnswer(
    std::vector<RememberedPlayer> players, platform::Duration limit, std::uint16_t ecpPort) {
  std::vector<platform::Task<std::optional<std::string>>> asks;
  for (auto& p : players) asks.push_back(answeringHost(std::move(p), limit, ecpPort));
  // Awaited by name: see platform/task.h.
  auto gathering = platform::gather(std::move(asks));
  auto answers = co_await std::move(gathering);
  std::vector<std::string> hosts;
  for (auto& a : answers) {
    if (a) hosts.push_back(std::move(*a));
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  co_return hosts;
}

}  // namespace roku
