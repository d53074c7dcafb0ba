// The decisions of an install on several players: which players an answer
// picks, how lines are told apart, the summary's lines and the document of
// --json (read back with a JSON parser, not compared as text).
#include "roku_installer/several_players.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

namespace cli {
namespace {

// The count stays at three, so the valid picks are 0 to 2 and each answer can be checked against
// both ends of the list.
TEST(ChosenPlayers, AnswersAmongThreePlayers) {
  struct Case {
    const char* answer;
    // Compared as a whole vector, so order and repeats matter: "3,1" must give {0, 2}, not {2, 0}.
    std::vector<std::size_t> picked;
  };
  // Holding within the list applies to each number of a list too: "1,9" becomes players 1 and 3,
  // so {0, 2}, and "0,2" becomes players 1 and 2, so {0, 1}. The 23-digit answer is too large for
  // a 64-bit integer and must still count as above the list, not as unreadable.
  const std::vector<Case> cases = {
      // A single number, as ever.
      {"2", {1}},
      {"  2 ", {1}},
      {"+3", {2}},
      {"0", {0}},
      {"-1", {0}},
      {"7", {2}},
      {"99999999999999999999999", {2}},
      // Unreadable: the first, as ever.
      {"", {0}},
      {"two", {0}},
      {"2.5", {0}},
      {"1,x", {0}},
      {"1;3", {0}},
      {"alle", {0}},
      // Several.
      {"all", {0, 1, 2}},
      {" ALL ", {0, 1, 2}},
      {"1,3", {0, 2}},
      {"3,1", {0, 2}},
      {"1, 3", {0, 2}},
      {"1 3", {0, 2}},
      {"1,,3,", {0, 2}},
      {"2,2", {1}},
      {"1,9", {0, 2}},
      {"0,2", {0, 1}},
      {"2,", {1}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share one expectation.
    SCOPED_TRACE(std::string("answer '") + c.answer + "'");
    EXPECT_EQ(chosenPlayers(c.answer, 3), c.picked);
  }
}

// Sets just the three fields that these prefixes are built from; the rest keep their defaults.
roku::RokuDevice device(std::string host, std::string name, std::string model) {
  roku::RokuDevice d;
  d.host = std::move(host);
  d.name = std::move(name);
  d.model = std::move(model);
  return d;
}

// The two players called Den both get their whole label, not only the second one. The player with
// neither name nor model has a label that is its bare address.
TEST(LinePrefixes, TheNameUnlessThereIsNoneOrTwoShareIt) {
  const std::vector<roku::RokuDevice> players = {
      device("10.0.0.2", "Living Room", "Roku Ultra"),
      device("10.0.0.3", "", ""),
      device("10.0.0.4", "Den", "Roku Express"),
      device("10.0.0.5", "Den", "Roku Ultra"),
  };
  EXPECT_EQ(linePrefixes(players),
            (std::vector<std::string>{"Living Room", "10.0.0.3", "Den (Roku Express) 10.0.0.4",
                                      "Den (Roku Ultra) 10.0.0.5"}));
}

TEST(PrefixedLines, EveryLineWithTextAndNoEmptyOne) {
  EXPECT_EQ(prefixedLines("Installed.", "Bedroom: "), "Bedroom: Installed.");
  EXPECT_EQ(prefixedLines("\nThe Roku's installer is not on.\nOn the remote press", "B: "),
            "\nB: The Roku's installer is not on.\nB: On the remote press");
  // The line feed at the end starts no further line, so no prefix follows it, and the blank line
  // between the two printed lines stays bare.
  EXPECT_EQ(prefixedLines("\nWhat the Roku printed:\nline 1\n\nline 2\n", "B: "),
            "\nB: What the Roku printed:\nB: line 1\n\nB: line 2\n");
  EXPECT_EQ(prefixedLines("", "B: "), "");
}

TEST(SummaryLine, OutcomeAndTheFirstSentenceOfWhatWentWrong) {
  struct Case {
    PlayerOutcome outcome;
    std::string message;
    std::string line;
  };
  const std::string label = "Bedroom (Roku Express) 192.168.1.41";
  const std::vector<Case> cases = {
      {PlayerOutcome::installed, "Installed.", label + ": installed"},
      {PlayerOutcome::identical, "The Roku already has exactly this version.",
       label + ": identical"},
      {PlayerOutcome::refused,
       "The Roku could not unpack the channel file. It is damaged or not a complete zip file.",
       label + ": refused (the Roku could not unpack the channel file)"},
      {PlayerOutcome::refused, "Install Failure: Compilation Failed.",
       label + ": refused (Install Failure: Compilation Failed)"},
      {PlayerOutcome::failed,
       "Could not reach the Roku (connection refused). Check the address and that this computer "
       "is on the same network.",
       label + ": failed (could not reach the Roku (connection refused))"},
      {PlayerOutcome::failed, "Nothing answers at 192.168.1.41. Check the address.",
       label + ": failed (nothing answers at 192.168.1.41)"},
      {PlayerOutcome::skipped, "This Roku already has VelvetCast 1.0.1, the newest.",
       label + ": skipped (this Roku already has VelvetCast 1.0.1, the newest)"},
      {PlayerOutcome::failed, "", label + ": failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh end for each row, with host and serial left empty: the address in the line comes
    // from the label.
    PlayerEnd end;
    end.label = label;
    end.outcome = c.outcome;
    end.message = c.message;
    EXPECT_EQ(summaryLine(end), c.line);
  }
}

TEST(JsonDocument, OnePackageAndEachPlayerInOrder) {
  PlayerEnd living;
  living.host = "192.168.1.40";
  living.serial = "YN00AB123456";
  living.label = "Living Room (Roku Ultra) 192.168.1.40";
  living.outcome = PlayerOutcome::installed;
  living.message = "Installed.";
  // No serial is set here, which the document must show as null rather than as an empty string.
  PlayerEnd bedroom;
  bedroom.host = "192.168.1.41";
  // The byte FF never occurs in UTF-8. The escape stops before the r, which is no hexadecimal
  // digit.
  bedroom.label = "Bed\xFFroom 192.168.1.41";
  bedroom.outcome = PlayerOutcome::refused;
  bedroom.message = "Install Failure: Compilation Failed.";
  // Line feeds and an escape character must be written as JSON escapes, or the document would
  // break over several lines and not parse.
  bedroom.details = "*** ERROR compiling\n\x1b[31mline\n";

  const std::string text =
      jsonDocument(PackageFacts{"velvetcast-1.2.0-roku.zip", "1.2.0"}, {living, bedroom});
  ASSERT_TRUE(text.ends_with("}\n"));
  // The closing line feed is the only raw one, although the details hold two.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  // Taken by value, because the parsed value is a temporary; the references below point into this
  // copy.
  const auto doc = boost::json::parse(text).as_object();
  EXPECT_EQ(doc.at("package").at("name"), "velvetcast-1.2.0-roku.zip");
  EXPECT_EQ(doc.at("package").at("version"), "1.2.0");
  const auto& players = doc.at("players").as_array();
  // Stops the test here on a wrong size, before the elements are indexed.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].at("host"), "192.168.1.40");
  EXPECT_EQ(players[0].at("serial"), "YN00AB123456");
  EXPECT_EQ(players[0].at("outcome"), "installed");
  EXPECT_EQ(players[0].at("details"), "");
  EXPECT_TRUE(players[1].at("serial").is_null());
  // EF BF BD is U+FFFD in UTF-8: one malformed byte became one replacement character, and the text
  // around it is unchanged.
  EXPECT_EQ(players[1].at("label"), "Bed\xEF\xBF\xBDroom 192.168.1.41");
  EXPECT_EQ(players[1].at("outcome"), "refused");
  EXPECT_EQ(players[1].at("message"), "Install Failure: Compilation Failed.");
  EXPECT_EQ(players[1].at("details"), "*** ERROR compiling\n\x1b[31mline\n");

  // With no package and no players the document still has both keys, as null and an empty array.
  const auto none = boost::json::parse(jsonDocument(std::nullopt, {})).as_object();
  EXPECT_TRUE(none.at("package").is_null());
  EXPECT_TRUE(none.at("players").as_array().empty());
  // A package without a version stays an object with a null version, unlike the missing package
  // above.
  const auto noVersion =
      boost::json::parse(jsonDocument(PackageFacts{"channel.zip", std::nullopt}, {}));
  EXPECT_TRUE(noVersion.at("package").at("version").is_null());
}

}  // namespace
}  // namespace cli
