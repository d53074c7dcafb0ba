// PlayerConfig and records as JSON, for the control endpoint and --config.
//
// Settings object (every key optional; unknown keys are refused):
//   userDeviceName | name, friendlyDeviceName, modelName | model: text or null
//     (null leaves the tag out); modelNumber, serialNumber | serial,
//     softwareVersion: text; deviceInfoDocument: text or null
//   limitedMode, enableDeveloperModeOnSequence: bool
//   password, realm: text; rootReply: "challenge"|"page";
//   probeReply: "digest"|"noChallenge"|"ok"|"notFound"; qop: bool;
//   opaque: text or null; challengeOverride: [text]
//   updateCheck: "done"|"page"|"577";
//   outcome: "installed"|"identical"|"refused"|"auto"|"custom";
//   failureMessage, customBody: text; outcomeStatus, customStatus: integer;
//   pageFormat | page: "current"|"earlier"|"oldest";
//   rejectedWays: [{"mysubmit": text, "passwd": bool, "contentType": text}]
//     (missing keys match anything; [{}] rejects every way);
//   rejectedWayPage: text or null; recordFileBytes: bool;
//   uploadBytesPerSecond: integer (0: as fast as the body comes)
//   consoleBanner: text; consoleFailureLines,
//   consoleSuccessLines, consoleLaunchLines: [text]; consoleDelayMs: number;
//   consoleFlood: bool
//   answerSsdp: bool; ssdpLocation: text or null; ssdpFlood: integer
//   faults: null (clear all) or {ROUTE: FAULT or null}, ROUTE one of
//     deviceDescription, deviceInfo, keypress, launch, installerRoot, probe,
//     upload; FAULT {"delayMs", "status", "body", "invalidUtf8",
//     "stallMidBodyMs", "closeMidBody", "reset", "resetAfterBytes",
//     "hugeHeadBytes", "location", "announcedLength", "endlessChunked",
//     "pieceBytes", "pieceEveryMs", "times"}
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "roku_sim/simulated_player.h"

namespace sim {

// Applies `changes` to a copy of `config` and gives it; throws
// std::invalid_argument naming the first bad key. "developerMode" is not a
// PlayerConfig key: the caller takes it out first.
PlayerConfig withJson(const PlayerConfig& config, const boost::json::object& changes);

boost::json::object toJson(const PlayerConfig& config);
boost::json::object toJson(const Fault& fault);
boost::json::object toJson(const Record& record);
boost::json::object toJson(const UploadRecord& upload);

}  // namespace sim
