// The player's copy of the channel against a package, read from the player:
// GET /query/apps for its dev entry and, when it holds none, whether the
// remembered players (finding/remembered_players.h) name its serial number,
// which means it had the channel once. The words and the comparison are
// channel_version.h's. Never fails: a player that cannot be read gives the
// verdict `unknown`.
#pragma once

#include <optional>

#include "platform/task.h"
#include "roku/versions/channel_version.h"

namespace roku {

class RokuClient;

// Against `package`; without one (not at hand yet), judgeInstalled's words.
platform::Task<VersionVerdict> readVersions(RokuClient& client,
                                            std::optional<ManifestFacts> package);

}  // namespace roku
