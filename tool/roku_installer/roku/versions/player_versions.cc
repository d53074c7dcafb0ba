/*
 * Fetches the player's channel list, reads it, and picks the verdict function by whether a package
 * was given. The player's identity is asked for only when the list was read and holds no dev
 * entry, which spares the other cases a request.
 */
#include "roku/versions/player_versions.h"

#include <algorithm>

#include "roku/finding/remembered_players.h"
#include "roku/player/roku_client.h"

namespace roku {
namespace {

platform::Task<bool> installedBefore(RokuClient& client) {
  const auto identity = co_await client.identify();
  // Without a serial number there is nothing to match on.
  if (!identity || identity->serialNumber.empty()) co_return false;
  const auto players = loadRememberedPlayers();
  co_return std::any_of(players.begin(), players.end(), [&](const RememberedPlayer& p) {
    return p.serialNumber == identity->serialNumber;
  });
}

}  // namespace

platform::Task<VersionVerdict> readVersions(RokuClient& client,
                                            std::optional<ManifestFacts> package) {
  const auto body = co_await client.installedApps();
  const AppsReading apps = body ? readApps(*body) : AppsReading{};
  bool before = false;
  if (apps.known && !apps.dev) before = co_await installedBefore(client);
  co_return package ? judgeVersions(apps, *package, before) : judgeInstalled(apps, before);
}

}  // namespace roku
