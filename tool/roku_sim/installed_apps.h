// The channels the simulated player lists on GET /query/apps: a few of the
// player's own, and the channel added in developer mode as the entry
// <app id="dev" type="appl" version="MAJOR.MINOR.BUILD">TITLE</app>, made
// from the manifest of the package it took last, as a player does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct InstalledApp {
  std::string title;
  std::string version;  // "MAJOR.MINOR.BUILD", each part as the manifest wrote it

  bool operator==(const InstalledApp&) const = default;
};

// The dev entry a package makes: its manifest's title= and the three
// *_version= values (a missing one is "0"); an empty title and "0.0.0" when
// the manifest cannot be read. The manifest is read with the platform's zip
// reader, only that entry, at most 64 KiB.
InstalledApp appOfPackage(std::string_view zip);

// The /query/apps document, with the dev entry when one is installed (its
// title and version escaped for XML).
std::string appsDocument(const std::optional<InstalledApp>& dev);

}  // namespace sim
