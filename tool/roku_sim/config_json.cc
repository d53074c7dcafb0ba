// The settings' JSON by their descriptions: a member is read by the reader
// of its type (the int members with a range of their own, WholeRange) and
// written with value_from, a duration as milliseconds under its name + "Ms".
// The records are written by hand: they are not settings.
#include "roku_sim/config_json.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/json.hpp>
#include <boost/mp11/algorithm.hpp>

namespace sim {

SettingError::SettingError(std::string key, std::string why)
    : std::invalid_argument(key.empty() ? why : key + ": " + why),
      key_(std::move(key)),
      why_(std::move(why)) {}

namespace {

namespace json = boost::json;
namespace describe = boost::describe;

[[noreturn]] void refuse(std::string why) { throw SettingError("", std::move(why)); }

// Runs `read`; a refusal from inside the value under `key` is passed on as
// one from the object that holds it.
template <class Read>
void within(std::string_view key, Read&& read) {
  try {
    read();
  } catch (const SettingError& e) {
    const std::string outer(key);
    throw SettingError(e.key().empty() ? outer : outer + "." + e.key(), e.why());
  }
}

// --- What differs between the objects the settings are made of.

template <class T>
struct ObjectRules;

template <>
struct ObjectRules<PlayerConfig> {
  static constexpr const char* unknownKey = "unknown setting";
  static constexpr bool leavesOutUnset = false;
  // Shorter names the settings object also takes.
  static constexpr std::pair<std::string_view, std::string_view> shortNames[] = {
      {"name", "userDeviceName"},
      {"model", "modelName"},
      {"serial", "serialNumber"},
      {"page", "pageFormat"},
  };
};

template <>
struct ObjectRules<Fault> {
  static constexpr const char* unknownKey = "unknown fault setting";
  static constexpr const char* notAnObject = "expected a fault object";
  static constexpr bool leavesOutUnset = false;
};

// A way's object holds only the parts it matches: an unset one is left out,
// and null is not a value of any.
template <>
struct ObjectRules<WayMatch> {
  static constexpr const char* unknownKey = "unknown key";
  static constexpr const char* notAnObject = "expected objects";
  static constexpr bool leavesOutUnset = true;
};

// The whole numbers an int member takes, and what is said of one below or
// above them. Every int member has its range here.
template <auto Member>
struct WholeRange;

struct HttpStatusRange {
  static constexpr std::int64_t least = 100, most = 999;
  static constexpr const char* below = "expected an HTTP status";
  static constexpr const char* above = below;
};
template <>
struct WholeRange<&PlayerConfig::outcomeStatus> : HttpStatusRange {};
template <>
struct WholeRange<&PlayerConfig::customStatus> : HttpStatusRange {};
template <>
struct WholeRange<&Fault::status> : HttpStatusRange {};
template <>
struct WholeRange<&Fault::times> {
  static constexpr std::int64_t least = -1, most = INT_MAX;
  static constexpr const char* below = "expected -1 or a count";
  static constexpr const char* above = below;
};
template <>
struct WholeRange<&PlayerConfig::ssdpFlood> {
  static constexpr std::int64_t least = 0, most = 100000;
  static constexpr const char* below = "expected a number of at least 0";
  static constexpr const char* above = "at most 100000";
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
using Members = describe::describe_members<T, describe::mod_public>;

template <class C, class M>
M memberType(M C::*);

// A member's key: its name, with "Ms" for a duration given in milliseconds.
template <class D>
std::string keyOf() {
  using M = decltype(memberType(D::pointer));
  std::string key = D::name;
  if constexpr (std::is_same_v<M, Duration>) key += "Ms";
  return key;
}

// --- Reading one value, by the type it goes to.

std::int64_t integer(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double() && std::floor(v.get_double()) == v.get_double()) {
    return static_cast<std::int64_t>(v.get_double());
  }
  refuse("expected an integer");
}

void read(const json::value& v, std::string& out) {
  if (!v.is_string()) refuse("expected text");
  out = std::string(v.get_string());
}

void read(const json::value& v, bool& out) {
  if (!v.is_bool()) refuse("expected true or false");
  out = v.get_bool();
}

template <class U>
  requires std::is_unsigned_v<U> && (!std::is_same_v<U, bool>)
void read(const json::value& v, U& out) {
  const auto n = integer(v);
  if (n < 0) refuse("expected a number of at least 0");
  out = static_cast<U>(n);
}

void read(const json::value& v, Duration& out) {
  const double ms = v.is_double() ? v.get_double() : static_cast<double>(integer(v));
  if (!(ms >= 0)) refuse("expected a number of milliseconds");
  out = Duration(static_cast<std::int64_t>(ms * 1000));
}

template <class E>
  requires std::is_enum_v<E>
void read(const json::value& v, E& out) {
  std::string name;
  read(v, name);
  const auto e = fromString<E>(name);
  if (!e) refuse("unknown value \"" + name + "\"");
  out = *e;
}

void read(const json::value& v, std::vector<std::string>& out) {
  if (!v.is_array()) refuse("expected a list of texts");
  std::vector<std::string> lines;
  for (const auto& item : v.get_array()) read(item, lines.emplace_back());
  out = std::move(lines);
}

// A list of objects replaces the list; a refusal inside any is named by the
// list's key alone.
template <class T>
  requires describe::has_describe_members<T>::value
void read(const json::value& v, std::vector<T>& out) {
  if (!v.is_array()) refuse("expected a list");
  std::vector<T> items;
  for (const auto& item : v.get_array()) items.push_back(json::value_to<T>(item));
  out = std::move(items);
}

// The faults change route by route: null removes a route's fault, an object
// replaces it; null for the whole object removes them all.
void read(const json::value& v, std::map<Route, Fault>& out) {
  if (v.is_null()) {
    out.clear();
    return;
  }
  if (!v.is_object()) refuse("expected an object or null");
  for (const auto& [name, fault] : v.get_object()) {
    const auto route = fromString<Route>(name);
    if (!route) throw SettingError(std::string(name), "unknown route");
    within(name, [&] {
      if (fault.is_null()) {
        out.erase(*route);
      } else {
        out[*route] = json::value_to<Fault>(fault);
      }
    });
  }
}

template <auto Member, class T>
void readValue(const json::value& v, T& out) {
  if constexpr (std::is_same_v<T, int>) {
    using Range = WholeRange<Member>;
    const auto n = integer(v);
    if (n < Range::least) refuse(Range::below);
    if (n > Range::most) refuse(Range::above);
    out = static_cast<int>(n);
  } else {
    read(v, out);
  }
}

template <class Owner, class D>
void readMember(const json::value& v, Owner& owner) {
  auto& member = owner.*D::pointer;
  using M = std::remove_cvref_t<decltype(member)>;
  if constexpr (IsOptional<M>::value) {
    if (v.is_null() && !ObjectRules<Owner>::leavesOutUnset) {
      member.reset();
      return;
    }
    typename M::value_type value{};
    readValue<D::pointer>(v, value);
    member = std::move(value);
  } else {
    readValue<D::pointer>(v, member);
  }
}

// Sets the members that `changes` names, in its order.
template <class T>
void readObject(const json::object& changes, T& into) {
  for (const auto& [k, v] : changes) {
    const std::string_view given = k;
    std::string_view key = given;
    if constexpr (requires { ObjectRules<T>::shortNames; }) {
      for (const auto& [shortName, name] : ObjectRules<T>::shortNames) {
        if (key == shortName) key = name;
      }
    }
    bool known = false;
    boost::mp11::mp_for_each<Members<T>>([&](auto d) {
      using D = decltype(d);
      if (known || key != keyOf<D>()) return;
      known = true;
      within(given, [&] { readMember<T, D>(v, into); });
    });
    if (!known) throw SettingError(std::string(given), ObjectRules<T>::unknownKey);
  }
}

// A fault or a way is made afresh from its object.
template <class T>
T readWhole(const json::value& v) {
  if (!v.is_object()) refuse(ObjectRules<T>::notAnObject);
  T out;
  readObject(v.get_object(), out);
  return out;
}

// --- Writing.

template <class T>
json::object writeObject(const T& from) {
  json::object out;
  boost::mp11::mp_for_each<Members<T>>([&](auto d) {
    using D = decltype(d);
    const auto& member = from.*D::pointer;
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (IsOptional<M>::value) {
      if (ObjectRules<T>::leavesOutUnset && !member) return;
    }
    if constexpr (std::is_same_v<M, Duration>) {
      out[keyOf<D>()] = static_cast<double>(member.count()) / 1000.0;
    } else {
      out[keyOf<D>()] = json::value_from(member);
    }
  });
  return out;
}

json::value orNull(const std::optional<std::string>& s) {
  return s ? json::value(*s) : json::value(nullptr);
}

}  // namespace

PlayerConfig withJson(const PlayerConfig& config, const boost::json::object& changes) {
  PlayerConfig c = config;
  readObject(changes, c);
  return c;
}

void tag_invoke(const json::value_from_tag&, json::value& out, const PlayerConfig& c) {
  out = writeObject(c);
}

void tag_invoke(const json::value_from_tag&, json::value& out, const Fault& f) {
  out = writeObject(f);
}

void tag_invoke(const json::value_from_tag&, json::value& out, const WayMatch& w) {
  out = writeObject(w);
}

void tag_invoke(const json::value_from_tag&, json::value& out,
                const std::map<Route, Fault>& faults) {
  json::object o;
  for (const auto& [route, fault] : faults) o[toString(route)] = json::value_from(fault);
  out = std::move(o);
}

Fault tag_invoke(const json::value_to_tag<Fault>&, const json::value& in) {
  return readWhole<Fault>(in);
}

WayMatch tag_invoke(const json::value_to_tag<WayMatch>&, const json::value& in) {
  return readWhole<WayMatch>(in);
}

boost::json::object toJson(const PlayerConfig& c) {
  json::value v = json::value_from(c);
  return std::move(v.as_object());
}

boost::json::object toJson(const Fault& f) {
  json::value v = json::value_from(f);
  return std::move(v.as_object());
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
