#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roku_installer/options.h"

namespace cli {
namespace {

TEST(Arg, TakesTheWordAfterTheFirstOccurrence) {
  struct Case {
    Arguments args;
    const char* option;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, "--ip", std::nullopt},
      {{"--cli"}, "--ip", std::nullopt},
      {{"--ip"}, "--ip", std::nullopt},  // last word: no value
      {{"--ip", "192.168.1.40"}, "--ip", "192.168.1.40"},
      {{"--ip", ""}, "--ip", ""},  // an empty value is a value
      {{"--ip", " 10.0.0.2 "}, "--ip", " 10.0.0.2 "},  // unchanged, spaces kept
      {{"--ip", "a", "--ip", "b"}, "--ip", "a"},  // the first one counts
      {{"--password", "--no-launch"}, "--password", "--no-launch"},  // another option's name
      {{"--ip=1.2.3.4"}, "--ip", std::nullopt},  // no combined form
      {{"--IP", "1.2.3.4"}, "--ip", std::nullopt},  // case matters
      {{"--zip"}, "--zip", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.option);
    EXPECT_EQ(arg(c.args, c.option), c.expected);
  }
}

TEST(Addresses, OneAsEverOrSeveralFromRepeatsAndLists) {
  struct Case {
    Arguments args;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"--cli"}, {}},
      {{"--ip", "192.168.1.40"}, {"192.168.1.40"}},
      {{"--ip", " 10.0.0.2 "}, {" 10.0.0.2 "}},  // one, unchanged as ever
      {{"--ip", ""}, {""}},
      {{"--ip", "a", "--ip", "b"}, {"a", "b"}},
      {{"--ip", "a,b"}, {"a", "b"}},
      {{"--ip", " a , b ,"}, {"a", "b"}},
      {{"--ip", "a,b", "--zip", "x.zip", "--ip", "c"}, {"a", "b", "c"}},
      {{"--ip", "a", "--ip", "a,b"}, {"a", "b"}},  // a repeat counts once
      {{"--ip", ","}, {""}},                       // a list of nothing
      {{"--password", "--ip", "--ip", "a"}, {"a"}},  // a value that looks like the option
      {{"--ip"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(addresses(c.args), c.expected);
  }
}

TEST(HasFlag, MatchesWholeWordsOnly) {
  EXPECT_TRUE(hasFlag({"x", "--no-launch"}, "--no-launch"));
  EXPECT_FALSE(hasFlag({"--no-launchx"}, "--no-launch"));
  EXPECT_FALSE(hasFlag({"--NO-LAUNCH"}, "--no-launch"));
}

}  // namespace
}  // namespace cli
