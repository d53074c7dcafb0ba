// The names of the simulator's settings in JSON and on the command line
// (declared in simulated_player.h): toString gives the name, the
// ...FromString functions the value of a name, none for an unknown one.
#include <array>

#include "roku_sim/simulated_player.h"

namespace sim {

const char* toString(Route r) {
  switch (r) {
    case Route::deviceDescription: return "deviceDescription";
    case Route::deviceInfo: return "deviceInfo";
    case Route::keypress: return "keypress";
    case Route::launch: return "launch";
    case Route::installerRoot: return "installerRoot";
    case Route::probe: return "probe";
    case Route::upload: return "upload";
  }
  return "";
}

const char* toString(Outcome o) {
  switch (o) {
    case Outcome::installed: return "installed";
    case Outcome::identical: return "identical";
    case Outcome::refused: return "refused";
    case Outcome::automatic: return "auto";
    case Outcome::custom: return "custom";
  }
  return "";
}

const char* toString(PageFormat f) {
  switch (f) {
    case PageFormat::current: return "current";
    case PageFormat::earlier: return "earlier";
    case PageFormat::oldest: return "oldest";
  }
  return "";
}

const char* toString(RootReply r) { return r == RootReply::challenge ? "challenge" : "page"; }

const char* toString(UpdateCheck u) {
  switch (u) {
    case UpdateCheck::done: return "done";
    case UpdateCheck::duePage: return "page";
    case UpdateCheck::dueStatus: return "577";
  }
  return "";
}

const char* toString(ProbeReply p) {
  switch (p) {
    case ProbeReply::digest: return "digest";
    case ProbeReply::noChallenge: return "noChallenge";
    case ProbeReply::ok: return "ok";
    case ProbeReply::notFound: return "notFound";
  }
  return "";
}

namespace {
template <class E, std::size_t N>
std::optional<E> lookup(std::string_view s, const std::array<E, N>& all) {
  for (E e : all) {
    if (s == toString(e)) return e;
  }
  return std::nullopt;
}
}  // namespace

std::optional<Route> routeFromString(std::string_view s) {
  return lookup(s, std::array{Route::deviceDescription, Route::deviceInfo, Route::keypress,
                              Route::launch, Route::installerRoot, Route::probe, Route::upload});
}
std::optional<Outcome> outcomeFromString(std::string_view s) {
  return lookup(s, std::array{Outcome::installed, Outcome::identical, Outcome::refused,
                              Outcome::automatic, Outcome::custom});
}
std::optional<PageFormat> pageFormatFromString(std::string_view s) {
  return lookup(s, std::array{PageFormat::current, PageFormat::earlier, PageFormat::oldest});
}
std::optional<RootReply> rootReplyFromString(std::string_view s) {
  return lookup(s, std::array{RootReply::challenge, RootReply::page});
}
std::optional<UpdateCheck> updateCheckFromString(std::string_view s) {
  return lookup(s, std::array{UpdateCheck::done, UpdateCheck::duePage, UpdateCheck::dueStatus});
}
std::optional<ProbeReply> probeReplyFromString(std::string_view s) {
  return lookup(s, std::array{ProbeReply::digest, ProbeReply::noChallenge, ProbeReply::ok,
                              ProbeReply::notFound});
}

}  // namespace sim
