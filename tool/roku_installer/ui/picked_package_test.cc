/*
 * Runs pickedFileName over a table of sent names: paths, unsafe characters, spaces, missing names
 * and one that is too long.
 */
#include "ui/picked_package.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ui::internal {
namespace {

TEST(PickedFileName, TheBareNameMadeFitToShow) {
  struct Case {
    std::string what;
    std::optional<std::string> sent;
    std::string shown;
  };
  // What is left of the long name's 30 broken bytes: 120 less the 100 x's is 20 marks. Each mark
  // takes three bytes in UTF-8, so the expected name has 160 bytes, which shows that the limit
  // counts characters.
  std::string replaced;
  for (int i = 0; i < 20; ++i) replaced += "\uFFFD";
  const std::vector<Case> cases = {
      {"a browser's bare name", "VelvetCast-main.zip", "VelvetCast-main.zip"},
      {"a path, cut at its last slash", "../../etc/channel.zip", "channel.zip"},
      {"a Windows path", "C:\\Users\\me\\channel.zip", "channel.zip"},
      {"a line break and a reordering character", "a\nb\u202Ec.zip", "a\uFFFDb\uFFFDc.zip"},
      {"spaces around it", "  channel.zip  ", "channel.zip"},
      {"nothing left", "dir/", "channel.zip"},
      {"none sent", std::nullopt, "channel.zip"},
      {"broken UTF-8", "ch\xC3.zip", "ch\uFFFD.zip"},
      // 130 characters, each broken byte one: cut after 120, never inside one.
      {"a long name", std::string(100, 'x') + std::string(30, '\xC3'),
       std::string(100, 'x') + replaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pickedFileName(c.sent), c.shown);
  }
}

}  // namespace
}  // namespace ui::internal
