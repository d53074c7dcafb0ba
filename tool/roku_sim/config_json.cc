#include "roku_sim/config_json.h"

#include <cmath>
#include <stdexcept>

#include <boost/json.hpp>

namespace sim {
namespace {

namespace json = boost::json;

[[noreturn]] void bad(std::string_view key, std::string_view why) {
  throw std::invalid_argument(std::string(key) + ": " + std::string(why));
}

std::string text(const json::value& v, std::string_view key) {
  if (!v.is_string()) bad(key, "expected text");
  return std::string(v.get_string());
}

std::optional<std::string> textOrNull(const json::value& v, std::string_view key) {
  if (v.is_null()) return std::nullopt;
  return text(v, key);
}

bool flag(const json::value& v, std::string_view key) {
  if (!v.is_bool()) bad(key, "expected true or false");
  return v.get_bool();
}

std::int64_t integer(const json::value& v, std::string_view key) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double() && std::floor(v.get_double()) == v.get_double()) {
    return static_cast<std::int64_t>(v.get_double());
  }
  bad(key, "expected an integer");
}

std::int64_t nonNegative(const json::value& v, std::string_view key) {
  const auto n = integer(v, key);
  if (n < 0) bad(key, "expected a number of at least 0");
  return n;
}

std::optional<std::uint64_t> countOrNull(const json::value& v, std::string_view key) {
  if (v.is_null()) return std::nullopt;
  return static_cast<std::uint64_t>(nonNegative(v, key));
}

int status(const json::value& v, std::string_view key) {
  const auto n = integer(v, key);
  if (n < 100 || n > 999) bad(key, "expected an HTTP status");
  return static_cast<int>(n);
}

Duration millis(const json::value& v, std::string_view key) {
  double ms;
  if (v.is_double()) {
    ms = v.get_double();
  } else {
    ms = static_cast<double>(integer(v, key));
  }
  if (!(ms >= 0)) bad(key, "expected a number of milliseconds");
  return Duration(static_cast<std::int64_t>(ms * 1000));
}

std::vector<std::string> lines(const json::value& v, std::string_view key) {
  if (!v.is_array()) bad(key, "expected a list of texts");
  std::vector<std::string> out;
  for (const auto& item : v.get_array()) out.push_back(text(item, key));
  return out;
}

template <class E>
E choice(const json::value& v, std::string_view key, std::optional<E> (*parse)(std::string_view)) {
  const auto s = text(v, key);
  const auto e = parse(s);
  if (!e) bad(key, "unknown value \"" + s + "\"");
  return *e;
}

Fault faultFrom(const json::value& v, std::string_view route) {
  if (!v.is_object()) bad(route, "expected a fault object");
  Fault f;
  for (const auto& [k, value] : v.get_object()) {
    const std::string key = std::string(route) + "." + std::string(k);
    if (k == "delayMs") f.delay = millis(value, key);
    else if (k == "status") f.status = status(value, key);
    else if (k == "body") f.body = textOrNull(value, key);
    else if (k == "invalidUtf8") f.invalidUtf8 = flag(value, key);
    else if (k == "stallMidBodyMs") f.stallMidBody = millis(value, key);
    else if (k == "closeMidBody") f.closeMidBody = flag(value, key);
    else if (k == "reset") f.reset = flag(value, key);
    else if (k == "resetAfterBytes") f.resetAfterBytes = static_cast<std::size_t>(nonNegative(value, key));
    else if (k == "hugeHeadBytes") f.hugeHeadBytes = static_cast<std::size_t>(nonNegative(value, key));
    else if (k == "location") f.location = textOrNull(value, key);
    else if (k == "announcedLength") f.announcedLength = countOrNull(value, key);
    else if (k == "endlessChunked") f.endlessChunked = flag(value, key);
    else if (k == "pieceBytes") f.pieceBytes = static_cast<std::size_t>(nonNegative(value, key));
    else if (k == "pieceEveryMs") f.pieceEvery = millis(value, key);
    else if (k == "times") {
      const auto n = integer(value, key);
      if (n < -1) bad(key, "expected -1 or a count");
      f.times = static_cast<int>(n);
    } else {
      bad(key, "unknown fault setting");
    }
  }
  return f;
}

WayMatch wayFrom(const json::value& v) {
  if (!v.is_object()) bad("rejectedWays", "expected objects");
  WayMatch w;
  for (const auto& [k, value] : v.get_object()) {
    if (k == "mysubmit") w.mysubmit = text(value, "rejectedWays.mysubmit");
    else if (k == "passwd") w.passwd = flag(value, "rejectedWays.passwd");
    else if (k == "contentType") w.contentType = text(value, "rejectedWays.contentType");
    else bad("rejectedWays." + std::string(k), "unknown key");
  }
  return w;
}

json::value orNull(const std::optional<std::string>& s) {
  return s ? json::value(*s) : json::value(nullptr);
}

json::array toArray(const std::vector<std::string>& v) {
  json::array a;
  for (const auto& s : v) a.emplace_back(s);
  return a;
}

double toMillis(Duration d) { return static_cast<double>(d.count()) / 1000.0; }

}  // namespace

PlayerConfig withJson(const PlayerConfig& config, const boost::json::object& changes) {
  PlayerConfig c = config;
  for (const auto& [k, v] : changes) {
    const std::string_view key = k;
    if (key == "userDeviceName" || key == "name") c.userDeviceName = textOrNull(v, key);
    else if (key == "friendlyDeviceName") c.friendlyDeviceName = textOrNull(v, key);
    else if (key == "modelName" || key == "model") c.modelName = textOrNull(v, key);
    else if (key == "modelNumber") c.modelNumber = text(v, key);
    else if (key == "serialNumber" || key == "serial") c.serialNumber = text(v, key);
    else if (key == "softwareVersion") c.softwareVersion = text(v, key);
    else if (key == "deviceInfoDocument") c.deviceInfoDocument = textOrNull(v, key);
    else if (key == "limitedMode") c.limitedMode = flag(v, key);
    else if (key == "enableDeveloperModeOnSequence") c.enableDeveloperModeOnSequence = flag(v, key);
    else if (key == "password") c.password = text(v, key);
    else if (key == "realm") c.realm = text(v, key);
    else if (key == "rootReply") c.rootReply = choice(v, key, rootReplyFromString);
    else if (key == "probeReply") c.probeReply = choice(v, key, probeReplyFromString);
    else if (key == "qop") c.qop = flag(v, key);
    else if (key == "opaque") c.opaque = textOrNull(v, key);
    else if (key == "challengeOverride") c.challengeOverride = lines(v, key);
    else if (key == "updateCheck") c.updateCheck = choice(v, key, updateCheckFromString);
    else if (key == "outcome") c.outcome = choice(v, key, outcomeFromString);
    else if (key == "failureMessage") c.failureMessage = text(v, key);
    else if (key == "outcomeStatus") c.outcomeStatus = status(v, key);
    else if (key == "customStatus") c.customStatus = status(v, key);
    else if (key == "customBody") c.customBody = text(v, key);
    else if (key == "pageFormat" || key == "page") c.pageFormat = choice(v, key, pageFormatFromString);
    else if (key == "rejectedWays") {
      if (!v.is_array()) bad(key, "expected a list");
      c.rejectedWays.clear();
      for (const auto& w : v.get_array()) c.rejectedWays.push_back(wayFrom(w));
    } else if (key == "rejectedWayPage") c.rejectedWayPage = textOrNull(v, key);
    else if (key == "recordFileBytes") c.recordFileBytes = flag(v, key);
    else if (key == "uploadBytesPerSecond") {
      c.uploadBytesPerSecond = static_cast<std::uint64_t>(nonNegative(v, key));
    }
    else if (key == "consoleBanner") c.consoleBanner = text(v, key);
    else if (key == "consoleFailureLines") c.consoleFailureLines = lines(v, key);
    else if (key == "consoleSuccessLines") c.consoleSuccessLines = lines(v, key);
    else if (key == "consoleLaunchLines") c.consoleLaunchLines = lines(v, key);
    else if (key == "consoleDelayMs") c.consoleDelay = millis(v, key);
    else if (key == "consoleFlood") c.consoleFlood = flag(v, key);
    else if (key == "answerSsdp") c.answerSsdp = flag(v, key);
    else if (key == "ssdpLocation") c.ssdpLocation = textOrNull(v, key);
    else if (key == "ssdpFlood") {
      const std::int64_t n = nonNegative(v, key);
      if (n > 100000) bad(key, "at most 100000");
      c.ssdpFlood = static_cast<int>(n);
    }
    else if (key == "faults") {
      if (v.is_null()) {
        c.faults.clear();
        continue;
      }
      if (!v.is_object()) bad(key, "expected an object or null");
      for (const auto& [r, f] : v.get_object()) {
        const auto route = routeFromString(r);
        if (!route) bad("faults." + std::string(r), "unknown route");
        if (f.is_null()) {
          c.faults.erase(*route);
        } else {
          c.faults[*route] = faultFrom(f, "faults." + std::string(r));
        }
      }
    } else {
      bad(key, "unknown setting");
    }
  }
  return c;
}

boost::json::object toJson(const Fault& f) {
  json::object o;
  o["delayMs"] = toMillis(f.delay);
  o["status"] = f.status ? json::value(*f.status) : json::value(nullptr);
  o["body"] = orNull(f.body);
  o["invalidUtf8"] = f.invalidUtf8;
  o["stallMidBodyMs"] = toMillis(f.stallMidBody);
  o["closeMidBody"] = f.closeMidBody;
  o["reset"] = f.reset;
  o["resetAfterBytes"] = f.resetAfterBytes;
  o["hugeHeadBytes"] = f.hugeHeadBytes;
  o["location"] = orNull(f.location);
  o["announcedLength"] = f.announcedLength ? json::value(*f.announcedLength) : json::value(nullptr);
  o["endlessChunked"] = f.endlessChunked;
  o["pieceBytes"] = f.pieceBytes;
  o["pieceEveryMs"] = toMillis(f.pieceEvery);
  o["times"] = f.times;
  return o;
}

boost::json::object toJson(const PlayerConfig& c) {
  json::object o;
  o["userDeviceName"] = orNull(c.userDeviceName);
  o["friendlyDeviceName"] = orNull(c.friendlyDeviceName);
  o["modelName"] = orNull(c.modelName);
  o["modelNumber"] = c.modelNumber;
  o["serialNumber"] = c.serialNumber;
  o["softwareVersion"] = c.softwareVersion;
  o["deviceInfoDocument"] = orNull(c.deviceInfoDocument);
  o["limitedMode"] = c.limitedMode;
  o["enableDeveloperModeOnSequence"] = c.enableDeveloperModeOnSequence;
  o["password"] = c.password;
  o["realm"] = c.realm;
  o["rootReply"] = toString(c.rootReply);
  o["probeReply"] = toString(c.probeReply);
  o["qop"] = c.qop;
  o["opaque"] = orNull(c.opaque);
  o["challengeOverride"] = toArray(c.challengeOverride);
  o["updateCheck"] = toString(c.updateCheck);
  o["outcome"] = toString(c.outcome);
  o["failureMessage"] = c.failureMessage;
  o["outcomeStatus"] = c.outcomeStatus;
  o["customStatus"] = c.customStatus;
  o["customBody"] = c.customBody;
  o["pageFormat"] = toString(c.pageFormat);
  json::array ways;
  for (const auto& w : c.rejectedWays) {
    json::object wo;
    if (w.mysubmit) wo["mysubmit"] = *w.mysubmit;
    if (w.passwd) wo["passwd"] = *w.passwd;
    if (w.contentType) wo["contentType"] = *w.contentType;
    ways.push_back(std::move(wo));
  }
  o["rejectedWays"] = std::move(ways);
  o["rejectedWayPage"] = orNull(c.rejectedWayPage);
  o["recordFileBytes"] = c.recordFileBytes;
  o["uploadBytesPerSecond"] = c.uploadBytesPerSecond;
  o["consoleBanner"] = c.consoleBanner;
  o["consoleFailureLines"] = toArray(c.consoleFailureLines);
  o["consoleSuccessLines"] = toArray(c.consoleSuccessLines);
  o["consoleLaunchLines"] = toArray(c.consoleLaunchLines);
  o["consoleDelayMs"] = toMillis(c.consoleDelay);
  o["consoleFlood"] = c.consoleFlood;
  o["answerSsdp"] = c.answerSsdp;
  o["ssdpLocation"] = orNull(c.ssdpLocation);
  o["ssdpFlood"] = c.ssdpFlood;
  json::object faults;
  for (const auto& [route, fault] : c.faults) faults[toString(route)] = toJson(fault);
  o["faults"] = std::move(faults);
  return o;
}

boost::json::object toJson(const UploadRecord& u) {
  json::object o;
  o["contentType"] = u.contentType;
  o["authorization"] = u.authorization;
  o["digestVerified"] = u.digestVerified;
  o["digestProblem"] = u.digestProblem;
  o["formParsed"] = u.formParsed;
  o["formProblem"] = u.formProblem;
  json::array fields;
  for (const auto& f : u.fields) fields.push_back(json::object{{"name", f.name}, {"value", f.value}});
  o["fields"] = std::move(fields);
  o["fileField"] = u.fileField;
  o["fileName"] = orNull(u.fileName);
  o["fileContentType"] = u.fileContentType;
  o["fileSize"] = u.fileSize;
  o["fileMd5"] = u.fileMd5;
  o["bodySize"] = u.bodySize;
  return o;
}

boost::json::object toJson(const Record& r) {
  json::object o;
  o["id"] = r.id;
  o["service"] = r.service;
  o["method"] = r.method;
  o["path"] = r.path;
  o["remote"] = r.remote;
  o["timeMicros"] = r.timeMicros;
  o["status"] = r.status;
  o["fault"] = r.fault;
  if (!r.key.empty()) o["key"] = r.key;
  json::array headers;
  for (const auto& [n, v] : r.headers) headers.push_back(json::array{json::value(n), json::value(v)});
  o["headers"] = std::move(headers);
  o["upload"] = r.upload ? json::value(toJson(*r.upload)) : json::value(nullptr);
  return o;
}

}  // namespace sim
