/*
 * Checks the version parser, the two readers and the two verdict functions on literal texts and
 * values, with no player or zip involved. Each test holds a table of cases and one loop that runs
 * them. The checks are EXPECT ones, so a failing row does not stop the rest, and the streamed name
 * or text says which row it was. The sentences are compared in full, so a change of wording in the
 * verdicts must be made here too.
 */
#include "roku/versions/channel_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace roku {
namespace {

// Covers accepted and refused spellings first, then the order of parsed versions, then the way
// back to text.
TEST(ChannelVersion, ParsesAndComparesAsThreeNumbers) {
  struct Case {
    std::string text;
    std::optional<ChannelVersion> parsed;
  };
  const std::vector<Case> cases = {
      {"1.5.0", ChannelVersion{1, 5, 0}},
      {" 1.10.0\n", ChannelVersion{1, 10, 0}},
      {"1.05.007", ChannelVersion{1, 5, 7}},   // leading zeros
      {"2", ChannelVersion{2, 0, 0}},          // missing parts are 0
      {"2.1", ChannelVersion{2, 1, 0}},
      {"000000000.1.2", ChannelVersion{0, 1, 2}},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {".1", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1 .2.3", std::nullopt},
      {"1234567890.0.0", std::nullopt},  // more digits than a part holds
      {"-1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseVersion(c.text), c.parsed) << "\"" << c.text << "\"";
  }

  struct Order {
    std::string older, newer;
  };
  // Several pairs would come out the wrong way round as text: "1.10.0" sorts before "1.9.0", and
  // "10.0.0" before "9.9.9". "2" is below "2.0.1" because its missing parts are 0.
  const std::vector<Order> orders = {
      {"1.9.0", "1.10.0"}, {"1.4.2", "1.5.0"}, {"1.5.9", "1.5.10"},
      {"0.99.99", "1.0.0"}, {"2", "2.0.1"},    {"9.9.9", "10.0.0"},
  };
  for (const auto& o : orders) {
    // Dereferenced without a check, so each text in the table must be one that parses.
    EXPECT_LT(*parseVersion(o.older), *parseVersion(o.newer)) << o.older << " < " << o.newer;
  }
  EXPECT_EQ(*parseVersion("01.05.00"), *parseVersion("1.5"));
  // Parentheses instead of braces: the preprocessor would split a braced list at its commas into
  // separate macro arguments.
  EXPECT_EQ(ChannelVersion(1, 10, 0).text(), "1.10.0");
}

TEST(ChannelVersion, ReadsTheManifest) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> title;
    std::optional<ChannelVersion> version;
  };
  // The CR LF row also has spaces around "=" and leading zeros, so "01" and "00002" must come out
  // as 1 and 2. In the last row no line has an "=", so each is skipped. "one" as the major voids
  // the version but leaves the title.
  const std::vector<Case> cases = {
      {"AllLines", "title=VelvetCast\nmajor_version=1\nminor_version=5\nbuild_version=0\n",
       "VelvetCast", ChannelVersion{1, 5, 0}},
      {"CrLfSpacesAndComments",
       "# a comment\r\ntitle = VelvetCast \r\nmajor_version= 01\r\nminor_version=10\r\n"
       "build_version=00002\r\nmm_icon_focus_hd=pkg:/images/a.png\r\n",
       "VelvetCast", ChannelVersion{1, 10, 2}},
      {"MissingBuildIsZero", "title=V\nmajor_version=2\nminor_version=1\n", "V",
       ChannelVersion{2, 1, 0}},
      {"NoMajorNoVersion", "title=V\nminor_version=1\nbuild_version=1\n", "V", std::nullopt},
      {"WordsAreNoNumbers", "title=V\nmajor_version=one\nminor_version=0\nbuild_version=0\n", "V",
       std::nullopt},
      {"FirstLineOfAKeyCounts", "title=A\ntitle=B\nmajor_version=3\nmajor_version=4\n", "A",
       ChannelVersion{3, 0, 0}},
      {"EmptyTitleIsNone", "title=\nmajor_version=1\n", std::nullopt, ChannelVersion{1, 0, 0}},
      {"Nothing", "", std::nullopt, std::nullopt},
      {"NotAManifest", "\x89PNG\r\n\x1a\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const ManifestFacts facts = readManifest(c.text);
    EXPECT_EQ(facts.title, c.title) << c.name;
    EXPECT_EQ(facts.version, c.version) << c.name;
  }
}

// Covers both answers of the reading: whether the list could be read at all, and which dev entry
// it held.
TEST(ChannelVersion, ReadsTheDevEntryOfQueryApps) {
  struct Case {
    std::string name;
    std::string body;
    bool known;
    std::optional<InstalledChannel> dev;
  };
  // Leaves <apps> open, so a row that uses it must add the closing tag. Its first entry is not the
  // dev one, which makes the reader pass over it.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<apps>\n"
                           "<app id=\"12\" type=\"appl\" version=\"5.1.130\">Netflix</app>\n";
  // In the row with single quotes, " A &amp; B " is decoded to " A & B " and then trimmed to "A &
  // B". The first cut-short row has a whole dev start tag and is still unknown, because the end of
  // the list is looked for before its entries.
  const std::vector<Case> cases = {
      {"DevEntry",
       head + "<app id=\"dev\" type=\"appl\" version=\"1.4.2\">VelvetCast</app>\n</apps>\n", true,
       InstalledChannel{"VelvetCast", "1.4.2", ChannelVersion{1, 4, 2}}},
      {"NoDevEntry", head + "</apps>\n", true, std::nullopt},
      {"EmptyApps", "<apps/>", true, std::nullopt},
      {"SingleQuotesAndOtherOrder",
       "<apps><app version='2.0.1' id='dev'> A &amp; B </app></apps>", true,
       InstalledChannel{"A & B", "2.0.1", ChannelVersion{2, 0, 1}}},
      {"VersionThatIsNoNumber", "<apps><app id=\"dev\" version=\"beta\">V</app></apps>", true,
       InstalledChannel{"V", "beta", std::nullopt}},
      {"NoVersionAttribute", "<apps><app id=\"dev\">V</app></apps>", true,
       InstalledChannel{"V", "", std::nullopt}},
      // An attribute whose name only ends in "id" is not the id.
      {"OnlyAnIdLikeAttribute", "<apps><app appid=\"dev\" version=\"1.0.0\">V</app></apps>", true,
       std::nullopt},
      {"AppsLikeElementIsNoDocument", "<appsx><app id=\"dev\">V</app></appsx>", false,
       std::nullopt},
      {"WebPage", "<html><body>Welcome</body></html>", false, std::nullopt},
      {"Empty", "", false, std::nullopt},
      // A list cut short may have lost the dev entry: nothing is known.
      {"CutShort", "<apps><app id=\"dev\" version=\"1.0.0\">Vel", false, std::nullopt},
      {"CutShortAfterAnEntry", "<apps><app id=\"12\">Other</app>", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const AppsReading reading = readApps(c.body);
    EXPECT_EQ(reading.known, c.known) << c.name;
    // Equality covers the name, the version's text and its numbers together.
    EXPECT_EQ(reading.dev, c.dev) << c.name;
  }
}

// Takes each standing through judgeVersions, with the exact sentence and question a user would
// see.
TEST(ChannelVersion, TheVerdictAndItsWords) {
  const ManifestFacts package{"VelvetCast", ChannelVersion{1, 5, 0}};
  const ManifestFacts noNumbers{"VelvetCast", std::nullopt};
  // Builds a reading as readApps would: the version text as given, and its numbers only when it
  // parses.
  auto dev = [](std::string name, std::string version) {
    // `version` is copied, not moved: a braced list is evaluated left to right, and the third
    // field still reads it.
    InstalledChannel c{std::move(name), version, parseVersion(version)};
    return AppsReading{true, c};
  };
  const AppsReading none{true, std::nullopt};
  struct Case {
    std::string name;
    AppsReading apps;
    ManifestFacts package;
    bool before;
    VersionStanding standing;
    std::optional<std::string> sentence;
    std::optional<std::string> question;
  };
  // The first row sets `before` to true and still expects `unknown`: an unread list outweighs the
  // memory of an earlier install. "01.05.00" must count as the same as 1.5.0 and be shown in that
  // form. The 1.10.0 row brings its own package, 1.9.0, so that comparing as text would give
  // `older` instead of `newer`.
  const std::vector<Case> cases = {
      {"Unknown", AppsReading{}, package, true, VersionStanding::unknown, std::nullopt,
       std::nullopt},
      {"NotYet", none, package, false, VersionStanding::notInstalled,
       "VelvetCast is not on this Roku yet. Installing 1.5.0.", std::nullopt},
      {"NoLonger", none, package, true, VersionStanding::noLonger,
       "VelvetCast is no longer on this Roku (a system update or a reset removes channels added "
       "this way). Installing it again (1.5.0).",
       std::nullopt},
      {"Older", dev("VelvetCast", "1.4.2"), package, false, VersionStanding::older,
       "This Roku has VelvetCast 1.4.2. Updating to 1.5.0.", std::nullopt},
      {"OlderByNumbersNotText", dev("VelvetCast", "1.10.0"),
       ManifestFacts{"VelvetCast", ChannelVersion{1, 9, 0}}, false, VersionStanding::newer,
       "This Roku has VelvetCast 1.10.0, newer than this package (1.9.0).",
       "Install the older one? (y/N)"},
      {"Same", dev("VelvetCast", "1.5.0"), package, false, VersionStanding::same,
       "This Roku already has VelvetCast 1.5.0, the newest.", "Install it again anyway? (y/N)"},
      {"SameWithLeadingZeros", dev("VelvetCast", "01.05.00"), package, false,
       VersionStanding::same, "This Roku already has VelvetCast 1.5.0, the newest.",
       "Install it again anyway? (y/N)"},
      {"Newer", dev("VelvetCast", "1.6.0"), package, false, VersionStanding::newer,
       "This Roku has VelvetCast 1.6.0, newer than this package (1.5.0).",
       "Install the older one? (y/N)"},
      {"AnotherChannel", dev("Other Thing", "3.0.0"), package, false, VersionStanding::other,
       "This Roku has another channel added this way (Other Thing 3.0.0); VelvetCast takes its "
       "place.",
       std::nullopt},
      {"PackageWithoutNumbers", dev("VelvetCast", "1.5.0"), noNumbers, false,
       VersionStanding::incomparable,
       "This Roku has VelvetCast 1.5.0. This package does not say its version.", std::nullopt},
      {"PackageWithoutNumbersNotYet", none, noNumbers, false, VersionStanding::notInstalled,
       "VelvetCast is not on this Roku yet.", std::nullopt},
      {"PackageWithoutNumbersNoLonger", none, noNumbers, true, VersionStanding::noLonger,
       "VelvetCast is no longer on this Roku (a system update or a reset removes channels added "
       "this way). Installing it again.",
       std::nullopt},
      {"DevVersionThatIsNoNumber", dev("VelvetCast", "beta"), package, false,
       VersionStanding::incomparable, "This Roku has VelvetCast beta.", std::nullopt},
  };
  for (const auto& c : cases) {
    const VersionVerdict v = judgeVersions(c.apps, c.package, c.before);
    EXPECT_EQ(v.standing, c.standing) << c.name;
    EXPECT_EQ(v.sentence, c.sentence) << c.name;
    EXPECT_EQ(v.question, c.question) << c.name;
    // Both sides are passed on whatever the standing: the unknown row has no channel but must
    // still carry package version 1.5.0.
    EXPECT_EQ(v.installed, c.apps.dev) << c.name;
    EXPECT_EQ(v.package, c.package.version) << c.name;
  }
}

// Takes the same kinds of reading through judgeInstalled, where no package takes part.
TEST(ChannelVersion, WhatThePlayerHoldsBeforeThePackageIsAtHand) {
  struct Case {
    std::string name;
    AppsReading apps;
    bool before;
    VersionStanding standing;
    std::optional<std::string> sentence;
  };
  // The last row has `before` set to true along with a dev entry: the entry decides, and the
  // memory is not used. Its empty version text must leave no stray space before the full stop.
  const std::vector<Case> cases = {
      {"Unknown", AppsReading{}, false, VersionStanding::unknown, std::nullopt},
      {"NotYet", AppsReading{true, std::nullopt}, false, VersionStanding::notInstalled,
       "VelvetCast is not on this Roku yet."},
      {"NoLonger", AppsReading{true, std::nullopt}, true, VersionStanding::noLonger,
       "VelvetCast is no longer on this Roku (a system update or a reset removes channels added "
       "this way)."},
      {"Holds", AppsReading{true, InstalledChannel{"VelvetCast", "1.4.2", ChannelVersion{1, 4, 2}}},
       false, VersionStanding::incomparable, "This Roku has VelvetCast 1.4.2."},
      {"HoldsWithoutVersion", AppsReading{true, InstalledChannel{"Other", "", std::nullopt}}, true,
       VersionStanding::incomparable, "This Roku has Other."},
  };
  for (const auto& c : cases) {
    const VersionVerdict v = judgeInstalled(c.apps, c.before);
    EXPECT_EQ(v.standing, c.standing) << c.name;
    EXPECT_EQ(v.sentence, c.sentence) << c.name;
    // With nothing to compare there is nothing to ask, and no package version to report, in any
    // row.
    EXPECT_FALSE(v.question) << c.name;
    EXPECT_FALSE(v.package) << c.name;
  }
}

}  // namespace
}  // namespace roku
