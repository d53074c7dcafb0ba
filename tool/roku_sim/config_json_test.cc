// The settings object of POST /config and --config: what it refuses, with
// which words, and that what GET /config gives reads back unchanged.
#include "roku_sim/config_json.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/json.hpp>

namespace sim {
namespace {

using namespace std::chrono_literals;

// Text that isn't JSON throws boost::system::system_error, which is no std::invalid_argument, so a
// mistyped literal fails its test instead of passing for a refusal in the catch below.
boost::json::object object(const std::string& text) { return boost::json::parse(text).as_object(); }

// Each case compares the whole of what(), so both the path to the key and the wording are fixed:
// changing a message in the conversions means changing it here.
TEST(ConfigJson, RefusesABadValueNamingWhereItIs) {
  struct Case {
    std::string changes;
    std::string message;
  };
  // The path uses the key as given ("name", not userDeviceName) and a dot for each object entered.
  // A list adds no index: {"rejectedWays":[{"passwd":1}]} is reported at rejectedWays.passwd.
  // Several cases sit just outside a limit: 99 and 1000 around the HTTP statuses 100 to 999,
  // 100001 above ssdpFlood's 100000, -2 below the -1 that times accepts.
  const std::vector<Case> cases = {
      {R"({"password":7})", "password: expected text"},
      {R"({"name":5})", "name: expected text"},
      {R"({"qop":"no"})", "qop: expected true or false"},
      {R"({"outcome":"maybe"})", "outcome: unknown value \"maybe\""},
      {R"({"page":"newest"})", "page: unknown value \"newest\""},
      {R"({"colour":"red"})", "colour: unknown setting"},
      {R"({"consoleDelay":5})", "consoleDelay: unknown setting"},
      {R"({"consoleDelayMs":-1})", "consoleDelayMs: expected a number of milliseconds"},
      {R"({"consoleDelayMs":"5"})", "consoleDelayMs: expected an integer"},
      {R"({"outcomeStatus":99})", "outcomeStatus: expected an HTTP status"},
      {R"({"customStatus":1000})", "customStatus: expected an HTTP status"},
      {R"({"customStatus":1.5})", "customStatus: expected an integer"},
      {R"({"uploadBytesPerSecond":-1})", "uploadBytesPerSecond: expected a number of at least 0"},
      {R"({"ssdpFlood":-1})", "ssdpFlood: expected a number of at least 0"},
      {R"({"ssdpFlood":100001})", "ssdpFlood: at most 100000"},
      {R"({"challengeOverride":"x"})", "challengeOverride: expected a list of texts"},
      {R"({"consoleFailureLines":[1]})", "consoleFailureLines: expected text"},
      {R"({"rejectedWays":{}})", "rejectedWays: expected a list"},
      {R"({"rejectedWays":[1]})", "rejectedWays: expected objects"},
      {R"({"rejectedWays":[{"passwd":1}]})", "rejectedWays.passwd: expected true or false"},
      {R"({"rejectedWays":[{"mysubmit":null}]})", "rejectedWays.mysubmit: expected text"},
      {R"({"rejectedWays":[{"size":1}]})", "rejectedWays.size: unknown key"},
      {R"({"faults":[]})", "faults: expected an object or null"},
      {R"({"faults":{"nowhere":{}}})", "faults.nowhere: unknown route"},
      {R"({"faults":{"upload":1}})", "faults.upload: expected a fault object"},
      {R"({"faults":{"upload":{"status":99}}})", "faults.upload.status: expected an HTTP status"},
      {R"({"faults":{"probe":{"times":-2}}})", "faults.probe.times: expected -1 or a count"},
      {R"({"faults":{"probe":{"delay":5}}})", "faults.probe.delay: unknown fault setting"},
      {R"({"faults":{"probe":{"announcedLength":-5}}})",
       "faults.probe.announcedLength: expected a number of at least 0"},
      {R"({"faults":{"probe":{"body":false}}})", "faults.probe.body: expected text"},
      // The first bad key, in the object's order, is the one named.
      {R"({"password":7,"qop":"no"})", "password: expected text"},
  };
  // One const configuration serves all the cases, since withJson changes a copy.
  const PlayerConfig before;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes);
    try {
      withJson(before, object(c.changes));
      // Reached only when withJson returns, so the bad value was accepted. ADD_FAILURE doesn't
      // leave the loop, and the remaining cases still run.
      ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ConfigJson, ShortNamesAndNullsAndFaultsMerge) {
  PlayerConfig config;
  // Two faults exist beforehand to show both outcomes of the merge: probe isn't named in the
  // changes and must survive, launch is named with null and must go.
  config.faults[Route::probe].status = 500;
  config.faults[Route::launch].reset = true;
  config = withJson(config, object(R"({"name":"Den","model":null,"serial":"S1","page":"earlier",
      "opaque":"o","faults":{"upload":{"pieceEveryMs":2.5,"announcedLength":null},
      "launch":null}})"));
  EXPECT_EQ(config.userDeviceName, "Den");
  // Not in the changes, so still the value of a fresh PlayerConfig: "name" sets userDeviceName
  // alone.
  EXPECT_EQ(config.friendlyDeviceName, "Living Room");
  EXPECT_FALSE(config.modelName);
  EXPECT_EQ(config.serialNumber, "S1");
  EXPECT_EQ(config.pageFormat, PageFormat::earlier);
  EXPECT_EQ(config.opaque, "o");
  // A route named is set afresh or removed; the others stay.
  ASSERT_EQ(config.faults.size(), 2u);
  EXPECT_EQ(config.faults.at(Route::probe).status, 500);
  // 2.5 ms must arrive as 2500 us; rounding to whole milliseconds would lose the half.
  EXPECT_EQ(config.faults.at(Route::upload).pieceEvery, 2500us);
  EXPECT_FALSE(config.faults.at(Route::upload).announcedLength);

  // Null for the whole of faults empties the map, so the probe fault that outlived the first call
  // goes too.
  config = withJson(config, object(R"({"faults":null,"opaque":null})"));
  EXPECT_TRUE(config.faults.empty());
  EXPECT_FALSE(config.opaque);
}

TEST(ConfigJson, WhatItWritesReadsBackTheSame) {
  PlayerConfig config;
  // An unset text has to be written as null. Were its key left out, reading into a fresh
  // PlayerConfig would keep whatever that one holds.
  config.userDeviceName.reset();
  config.deviceInfoDocument = "<device-info/>";
  config.limitedMode = true;
  config.probeReply = ProbeReply::noChallenge;
  config.challengeOverride = {"Digest realm=\"a\"", "Basic"};
  config.updateCheck = UpdateCheck::dueStatus;
  config.outcome = Outcome::automatic;
  config.outcomeStatus = 500;
  // The first way sets nothing and so matches everything; the second leaves just contentType open.
  // Its passwd is false, which must not come back as unset, since unset matches either case.
  config.rejectedWays = {WayMatch{}, WayMatch{"Replace", false, std::nullopt}};
  config.uploadBytesPerSecond = 1 << 20;
  config.consoleDelay = 1500us;
  config.ssdpFlood = 3;
  Fault slow;
  slow.delay = 250ms;
  slow.status = 503;
  slow.announcedLength = 10;
  slow.times = 2;
  config.faults[Route::deviceInfo] = slow;
  Fault cut;  // with the status the route would give: null in JSON
  cut.closeMidBody = true;
  config.faults[Route::upload] = cut;

  const boost::json::object written = toJson(config);
  const PlayerConfig read = withJson(PlayerConfig{}, written);
  // Comparing serialized text also compares the order of keys. A setting that toJson never writes
  // would be missing on both sides and pass here; the test of the documented keys catches that.
  EXPECT_EQ(boost::json::serialize(toJson(read)), boost::json::serialize(written));
  EXPECT_EQ(read.consoleDelay, 1500us);
  EXPECT_EQ(read.faults.at(Route::deviceInfo).delay, 250ms);
  EXPECT_EQ(read.rejectedWays.at(1).passwd, false);
  EXPECT_FALSE(read.rejectedWays.at(1).contentType);
}

TEST(ConfigJson, WritesTheDocumentedKeysInOrder) {
  std::vector<std::string> keys;
  // The keys are copied into strings because the object is a temporary that ends with the loop.
  // Iteration follows insertion order, so the comparison checks order as well as presence.
  for (const auto& member : toJson(PlayerConfig{})) keys.emplace_back(member.key());
  const std::vector<std::string> documented = {
      "userDeviceName", "friendlyDeviceName", "modelName", "modelNumber", "serialNumber",
      "softwareVersion", "deviceInfoDocument", "macAddress", "networkType", "asleep",
      "limitedMode", "enableDeveloperModeOnSequence",
      "password", "realm", "rootReply", "probeReply", "qop", "opaque", "challengeOverride",
      "updateCheck", "outcome", "failureMessage", "outcomeStatus", "customStatus", "customBody",
      "pageFormat", "rejectedWays", "rejectedWayPage", "recordFileBytes", "uploadBytesPerSecond",
      "consoleBanner", "consoleFailureLines", "consoleSuccessLines", "consoleLaunchLines",
      "consoleDelayMs", "consoleFlood", "answerSsdp", "ssdpLocation", "ssdpFlood", "faults"};
  EXPECT_EQ(keys, documented);

  keys.clear();
  for (const auto& member : toJson(Fault{})) keys.emplace_back(member.key());
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // macro arguments.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "delayMs", "status", "body", "invalidUtf8", "stallMidBodyMs", "closeMidBody",
                      "reset", "resetAfterBytes", "hugeHeadBytes", "location", "announcedLength",
                      "endlessChunked", "pieceBytes", "pieceEveryMs", "times"}));
}

}  // namespace
}  // namespace sim
