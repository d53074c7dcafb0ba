// The remembered players: the file's content (pure) and the file itself,
// in a state folder of the test's own.
#include "roku/finding/remembered_players.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "support/loopback_players.h"
#include "support/temp_dir.h"

namespace roku {
namespace {

using Players = std::vector<RememberedPlayer>;

// Every other one with what waking it takes, so that those facts go
// through the file too.
RememberedPlayer numbered(int i) {
  const std::string n = std::to_string(i);
  RememberedPlayer player{"192.168.1." + n, "SERIAL" + n, "Roku " + n};
  if (i % 2 == 0) {
    player.mac = "d8:31:34:00:00:" + std::string(i < 10 ? "0" : "") + n;
    player.wakeSeconds = i;
    player.name = "Den " + n;
  }
  return player;
}

TEST(RememberedPlayersText, ReadsWhatItCanAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    Players players;
  };
  const Case cases[] = {
      {.name = "two players, unknown keys ignored",
       .text = R"({"version":9,"players":[{"host":"192.168.1.40","serialNumber":"X1",)"
               R"("label":"Living Room (Roku Ultra) 192.168.1.40","extra":true},)"
               R"({"host":"roku.lan","serialNumber":"X2","label":"Den"}]})",
       .players = {{"192.168.1.40", "X1", "Living Room (Roku Ultra) 192.168.1.40"},
                   {"roku.lan", "X2", "Den"}}},
      {.name = "entries without a text host or serial are skipped",
       .text = R"({"players":[{"host":"10.0.0.2"},{"serialNumber":"X3"},)"
               R"({"host":7,"serialNumber":"X4"},{"host":"","serialNumber":"X5"},"text",)"
               R"({"host":"10.0.0.6","serialNumber":"X6"}]})",
       .players = {{"10.0.0.6", "X6", "10.0.0.6"}}},
      {.name = "only an IPv4 address or a plain host name is a host",
       .text = R"({"players":[{"host":"127.0.0.9/anything?#","serialNumber":"X1"},)"
               R"({"host":"127.0.0.9:80","serialNumber":"X2"},)"
               R"({"host":"user@127.0.0.9","serialNumber":"X3"},)"
               R"({"host":"[::1]","serialNumber":"X4"},{"host":"a b","serialNumber":"X5"},)"
               R"({"host":"http://10.0.0.2","serialNumber":"X6"},)"
               R"({"host":"10.0.0.2\n","serialNumber":"X7"},)"
               R"({"host":"living-room.lan","serialNumber":"X8"},)"
               R"({"host":"10.0.0.9","serialNumber":"X9"}]})",
       .players = {{"living-room.lan", "X8", "living-room.lan"}, {"10.0.0.9", "X9", "10.0.0.9"}}},
      {.name = "the waking facts: a MAC that reads, a wait of 1 to 30 s, the name",
       .text = R"({"players":[{"host":"10.0.0.2","serialNumber":"W1","label":"L",)"
               R"("mac":"D8-31-34-0A-0B-0C","wakeSeconds":25,"name":"Den"},)"
               R"({"host":"10.0.0.3","serialNumber":"W2","label":"L","mac":"d8:31:34",)"
               R"("wakeSeconds":31},)"
               R"({"host":"10.0.0.4","serialNumber":"W3","label":"L","mac":7,"wakeSeconds":"9"}]})",
       .players = {{"10.0.0.2", "W1", "L", "d8:31:34:0a:0b:0c", 25, "Den"},
                   {"10.0.0.3", "W2", "L"},
                   {"10.0.0.4", "W3", "L"}}},
      {.name = "not JSON", .text = "{\"players\":[", .players = {}},
      {.name = "not an object", .text = "[]", .players = {}},
      {.name = "players not a list", .text = R"({"players":{}})", .players = {}},
      {.name = "empty", .text = "", .players = {}},
      {.name = "bytes that are not text", .text = std::string("\xff\x00\xfe", 3), .players = {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseRememberedPlayers(c.text), c.players) << c.name;
  }
}

TEST(RememberedPlayersText, KeepsTheLatestEightOncePerHostAndSerial) {
  Players players;
  for (int i = 1; i <= 10; ++i) players = withPlayer(players, numbered(i));
  ASSERT_EQ(players.size(), kMaxRememberedPlayers);
  EXPECT_EQ(players.front(), numbered(10));
  EXPECT_EQ(players.back(), numbered(3));

  // The same player at a new address, and a new player at a known address,
  // each replace the old entry.
  RememberedPlayer moved = numbered(5);
  moved.host = "192.168.1.200";
  players = withPlayer(players, moved);
  EXPECT_EQ(players.front(), moved);
  RememberedPlayer newcomer{"192.168.1.7", "OTHER", "Other"};
  players = withPlayer(players, newcomer);
  const Players expected = {newcomer,    moved,       numbered(10), numbered(9),
                            numbered(8), numbered(6), numbered(4),  numbered(3)};
  EXPECT_EQ(players, expected);

  // What is written reads back the same; a file of many reads as the first 8.
  EXPECT_EQ(parseRememberedPlayers(serialiseRememberedPlayers(players)), players);
  Players many;
  for (int i = 1; i <= 12; ++i) many.push_back(numbered(i));
  EXPECT_EQ(parseRememberedPlayers(serialiseRememberedPlayers(many)),
            Players(many.begin(), many.begin() + kMaxRememberedPlayers));
}

class RememberedPlayersFile : public testing::Test {
 protected:
  RememberedPlayersFile() { ::setenv("XDG_STATE_HOME", (state.path() + "/state").c_str(), 1); }
  ~RememberedPlayersFile() override { ::unsetenv("XDG_STATE_HOME"); }

  std::string file() const { return state.path() + "/state/roku_installer/players.json"; }

  testing_support::TempDir state;
};

TEST_F(RememberedPlayersFile, WritesOnlyTheUserMayReadAndReadsBack) {
  ASSERT_EQ(rememberedPlayersPath(), file());
  EXPECT_TRUE(loadRememberedPlayers().empty());  // no folder, no file

  ASSERT_TRUE(savePlayer(numbered(1)));
  ASSERT_TRUE(savePlayer(numbered(2)));

  EXPECT_EQ(loadRememberedPlayers(), (Players{numbered(2), numbered(1)}));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((state.path() + "/state/roku_installer").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the file itself is left in the folder: no temporary files.
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(state.path() + "/state/roku_installer")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(RememberedPlayersFile, AFileThatCannotBeUsedIsIgnored) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  EXPECT_TRUE(loadRememberedPlayers().empty());
  EXPECT_FALSE(savePlayer(numbered(1)));

  std::filesystem::remove(file());
  state.write("state/roku_installer/players.json", "{\"players\": [{\"host\"");
  EXPECT_TRUE(loadRememberedPlayers().empty());
  // A malformed file is replaced by the new list.
  EXPECT_TRUE(savePlayer(numbered(1)));
  EXPECT_EQ(loadRememberedPlayers(), Players{numbered(1)});
}

// What is written reads back: the oldest players give way while the list is
// larger than the size that is read, and a player that alone is larger is
// not written.
TEST_F(RememberedPlayersFile, WhatIsWrittenFitsTheSizeThatIsRead) {
  const auto large = [](int i) {
    RememberedPlayer p = numbered(i);
    p.label = std::string(25000, 'x');
    return p;
  };
  ASSERT_TRUE(savePlayer(numbered(1)));
  ASSERT_TRUE(savePlayer(large(2)));
  ASSERT_TRUE(savePlayer(large(3)));
  EXPECT_EQ(loadRememberedPlayers(), (Players{large(3), large(2), numbered(1)}));
  ASSERT_TRUE(savePlayer(large(4)));
  EXPECT_EQ(loadRememberedPlayers(), (Players{large(4), large(3)}));

  RememberedPlayer huge = numbered(5);
  huge.label = std::string(kRememberedPlayersLimit, 'x');
  EXPECT_FALSE(savePlayer(huge));
  EXPECT_EQ(loadRememberedPlayers(), (Players{large(4), large(3)}));
}

// The remembered players are asked as the sweep asks: an odd answer (a name
// with a long run of spaces inside) costs nothing, and a player that gives
// one is still remembered after an install.
TEST_F(RememberedPlayersFile, APlayerWithAnOddAnswerStillCounts) {
  testing_players::LoopbackPlayers players;
  sim::PlayerConfig plain;
  plain.serialNumber = "TWO";
  players.add("127.0.0.2", plain);
  sim::PlayerConfig odd;
  odd.deviceInfoDocument = testing_players::deviceInfoWithSpacedName("THREE");
  players.add("127.0.0.3", odd);

  const auto hosts = platform::run(rememberedHostsThatAnswer(
      {{"127.0.0.2", "TWO", "Den"}, {"127.0.0.3", "THREE", "Living Room"}}, std::chrono::seconds(1),
      players.ecpPort()));
  EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));

  RokuClient client("127.0.0.3", {.ecpPort = players.ecpPort()});
  platform::run(rememberPlayer(client));
  const Players saved = loadRememberedPlayers();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].host, "127.0.0.3");
  EXPECT_EQ(saved[0].serialNumber, "THREE");
}

}  // namespace
}  // namespace roku
