// PlayerConfig and records as JSON, for the control endpoint and --config.
// The settings are read and written through the descriptions of PlayerConfig,
// Fault and WayMatch (simulated_player.h), with Boost.JSON's conversions:
// value_from gives the settings object, value_to a fault or a way.
//
// Settings object (every key optional; unknown keys are refused):
//   userDeviceName | name, friendlyDeviceName, modelName | model: text or null
//     (null leaves the tag out); modelNumber, serialNumber | serial,
//     softwareVersion: text; deviceInfoDocument: text or null
//   macAddress: text (empty: made from the serial number); networkType:
//     "ethernet"|"wifi"; asleep: bool (read at start)
//   limitedMode, enableDeveloperModeOnSequence: bool
//   password, realm: text; rootReply: "challenge"|"page";
//   probeReply: "digest"|"noChallenge"|"ok"|"notFound"; qop: bool;
//   opaque: text or null; challengeOverride: [text]
//   updateCheck: "done"|"page"|"577";
//   outcome: "installed"|"identical"|"refused"|"auto"|"custom";
//   failureMessage, customBody: text; outcomeStatus, customStatus: HTTP status
//     (100 to 999);
//   pageFormat | page: "current"|"earlier"|"oldest";
//   rejectedWays: [{"mysubmit": text, "passwd": bool, "contentType": text}]
//     (missing keys match anything; [{}] rejects every way);
//   rejectedWayPage: text or null; recordFileBytes: bool;
//   uploadBytesPerSecond: integer (0: as fast as the body comes)
//   consoleBanner: text; consoleFailureLines,
//   consoleSuccessLines, consoleLaunchLines: [text]; consoleDelayMs: number;
//   consoleFlood: bool
//   answerSsdp: bool; ssdpLocation: text or null; ssdpFlood: integer (0 to
//     100000)
//   faults: null (clear all) or {ROUTE: FAULT or null}, ROUTE one of
//     deviceDescription, deviceInfo, keypress, launch, installerRoot, probe,
//     upload, apps; FAULT {"delayMs", "status", "body", "invalidUtf8",
//     "stallMidBodyMs", "closeMidBody", "reset", "resetAfterBytes",
//     "hugeHeadBytes", "location", "announcedLength", "endlessChunked",
//     "pieceBytes", "pieceEveryMs", "times"} as in Fault, a missing key
//     as in Fault{}, "status" an HTTP status or null, "times" -1 or a count
// A bad value is refused with its key and what was expected ("qop: expected
// true or false", "faults.upload.status: expected an HTTP status"), an
// unknown key as "unknown setting" (in a fault "unknown fault setting", in a
// way "unknown key"), a word that names no value as "unknown value".
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/json/array.hpp>
#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "roku_sim/simulated_player.h"

namespace sim {

// A value the settings cannot take. key() says where it is, from the object
// read ("faults.upload.status"; empty for that object itself), why() what is
// wrong with it; what() is "KEY: WHY".
class SettingError : public std::invalid_argument {
 public:
  SettingError(std::string key, std::string why);
  const std::string& key() const { return key_; }
  const std::string& why() const { return why_; }

 private:
  std::string key_;
  std::string why_;
};

// Applies `changes` to a copy of `config` and gives it; throws SettingError
// naming the first bad key, in the object's order. "developerMode" is not a
// PlayerConfig key: the caller takes it out first.
PlayerConfig withJson(const PlayerConfig& config, const boost::json::object& changes);

boost::json::object toJson(const PlayerConfig& config);
boost::json::object toJson(const Fault& fault);
boost::json::object toJson(const Record& record);
boost::json::object toJson(const UploadRecord& upload);

// Boost.JSON's conversions of the settings (found by argument-dependent
// lookup). Reading a fault or a way throws SettingError.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out, const PlayerConfig& c);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out, const Fault& f);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out, const WayMatch& w);
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out,
                const std::map<Route, Fault>& faults);
Fault tag_invoke(const boost::json::value_to_tag<Fault>&, const boost::json::value& in);
WayMatch tag_invoke(const boost::json::value_to_tag<WayMatch>&, const boost::json::value& in);

// An enumeration's value is written as its name (toString).
template <class E>
  requires std::is_enum_v<E> && requires(E e) { toString(e); }
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& out, E e) {
  out = toString(e);
}

}  // namespace sim
