#include "ui/version_facts.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

namespace ui {
namespace {

using roku::AppsReading;
using roku::ChannelVersion;
using roku::InstalledChannel;
using roku::ManifestFacts;

TEST(VersionFacts, KeysAndButtonForEachStanding) {
  const ManifestFacts package{"VelvetCast", ChannelVersion{1, 5, 0}};
  auto dev = [](std::string version) {
    return AppsReading{true, InstalledChannel{"VelvetCast", version, roku::parseVersion(version)}};
  };
  struct Case {
    std::string name;
    roku::VersionVerdict verdict;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"unknown", roku::judgeVersions(AppsReading{}, package, false),
       R"({"installed":null,"package":{"version":"1.5.0"},"versions":null,"button":"Install","confirm":false})"},
      {"not yet", roku::judgeVersions(AppsReading{true, std::nullopt}, package, false),
       R"({"installed":null,"package":{"version":"1.5.0"},)"
       R"("versions":"VelvetCast is not on this Roku yet. Installing 1.5.0.","button":"Install","confirm":false})"},
      {"older", roku::judgeVersions(dev("1.4.2"), package, false),
       R"({"installed":{"name":"VelvetCast","version":"1.4.2"},"package":{"version":"1.5.0"},)"
       R"("versions":"This Roku has VelvetCast 1.4.2. Updating to 1.5.0.",)"
       R"("button":"Update to 1.5.0","confirm":false})"},
      {"same", roku::judgeVersions(dev("1.5.0"), package, false),
       R"({"installed":{"name":"VelvetCast","version":"1.5.0"},"package":{"version":"1.5.0"},)"
       R"("versions":"This Roku already has VelvetCast 1.5.0, the newest.",)"
       R"("button":"Install again","confirm":true})"},
      {"newer", roku::judgeVersions(dev("1.6.0"), package, false),
       R"({"installed":{"name":"VelvetCast","version":"1.6.0"},"package":{"version":"1.5.0"},)"
       R"("versions":"This Roku has VelvetCast 1.6.0, newer than this package (1.5.0).",)"
       R"("button":"Install the older one","confirm":true})"},
      {"package not at hand", roku::judgeInstalled(dev("1.4.2"), false),
       R"({"installed":{"name":"VelvetCast","version":"1.4.2"},"package":null,)"
       R"("versions":"This Roku has VelvetCast 1.4.2.","button":"Install","confirm":false})"},
  };
  for (const auto& c : cases) {
    boost::json::object out;
    putVersionFacts(out, c.verdict);
    EXPECT_EQ(boost::json::serialize(out), c.json) << c.name;
  }
}

}  // namespace
}  // namespace ui
