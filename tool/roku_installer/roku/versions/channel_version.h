// What version of the channel a player holds, what version a package is, and
// what the two together mean for the install. Pure: the reading of
// /query/apps and of the manifest text, the comparison, and the sentence and
// question that follow. Nothing here fails, whatever the texts hold.
//
// A version is three numbers (major, minor, build) compared as numbers, so
// 1.10.0 is newer than 1.9.0. Written as text it is "MAJOR.MINOR.BUILD".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace roku {

struct ChannelVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;

  auto operator<=>(const ChannelVersion&) const = default;
  std::string text() const;
};

// "MAJOR[.MINOR[.BUILD]]": one to three runs of decimal digits (at most 9
// each) joined by dots, white space around the whole allowed; a missing part
// is 0 and leading zeros are ignored ("1.05" is 1.5.0). Anything else: none.
std::optional<ChannelVersion> parseVersion(std::string_view text);

// What a package's manifest says of itself: the title= line and the version
// made of major_version=, minor_version= and build_version= (a missing minor
// or build counts as 0; no major, or a part that is not a number, gives no
// version). Lines may end in CR LF; lines starting with "#" are comments; the
// first line of a key counts.
struct ManifestFacts {
  std::optional<std::string> title;
  std::optional<ChannelVersion> version;
};
ManifestFacts readManifest(std::string_view text);

// The channel a player holds in developer mode: the <app id="dev"> entry of
// /query/apps, its name (XML character references decoded, trimmed) and its
// version attribute as given and as numbers when it parses.
struct InstalledChannel {
  std::string name;
  std::string versionText;
  std::optional<ChannelVersion> version;

  bool operator==(const InstalledChannel&) const = default;
};

// The reading of a /query/apps reply. `known` is false when the reply was
// not a 200 or not a document of <apps> (an <apps> never closed included:
// the list was cut short): then nothing is known of the player, which is
// never a failure.
struct AppsReading {
  bool known = false;
  std::optional<InstalledChannel> dev;
};
// A 200 reply's body read (an <apps> element, then its dev entry, if any).
AppsReading readApps(std::string_view body);

// Where the player stands against the package.
enum class VersionStanding {
  unknown,        // the player's channels could not be read: no sentence
  notInstalled,   // no dev entry
  noLonger,       // no dev entry, but this player had it installed before
  older,          // the player's copy is older: an update
  same,           // the same version: asked before installing again
  newer,          // the player's is newer than the package: asked first
  incomparable,   // a dev entry of this channel, but a version is missing
                  // (or, in judgeInstalled, the package is not at hand)
  other,          // the dev entry is another channel (or the package has no title)
};

struct VersionVerdict {
  VersionStanding standing = VersionStanding::unknown;
  // The line to show; none for `unknown`.
  std::optional<std::string> sentence;
  // A yes/no question whose default is no; only for `same` and `newer`.
  std::optional<std::string> question;
  // The two sides, for the front ends' own words (the page's button).
  std::optional<InstalledChannel> installed;
  std::optional<ChannelVersion> package;
};

// The verdict of `apps` against the package's manifest; `installedBefore`
// says the remembered players name this player, which means it had the
// channel once.
VersionVerdict judgeVersions(const AppsReading& apps, const ManifestFacts& package,
                             bool installedBefore);

// The verdict before the package is at hand (the page's check of a player,
// when the package is the release still to download): what the player holds,
// in words that promise nothing of the package. `same` and `newer` never
// come (nothing is compared), and there is no question.
VersionVerdict judgeInstalled(const AppsReading& apps, bool installedBefore);

}  // namespace roku
