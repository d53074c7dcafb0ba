// The names of the values of the simulator's settings in JSON and on the
// command line (declared in simulated_player.h); fromString reads them back
// through the enumerations' descriptions.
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
    case Route::apps: return "apps";
  }
  // Reached only by a value that is none of the enumerators; the other switches here end the same
  // way.
  return "";
}

// The names match the enumerators except for automatic, which is written "auto", a C++ keyword
// that no enumerator could be called.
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

// Not a switch: any value other than challenge reads as "page".
const char* toString(RootReply r) { return r == RootReply::challenge ? "challenge" : "page"; }

// Two names differ from their enumerators: duePage is "page" and dueStatus is "577", which could
// not be an identifier. A lookup by enumerator name alone would not find these two.
const char* toString(UpdateCheck u) {
  switch (u) {
    case UpdateCheck::done: return "done";
    case UpdateCheck::duePage: return "page";
    case UpdateCheck::dueStatus: return "577";
  }
  return "";
}

// These names equal their enumerators, so a renamed enumerator needs its string changed with it.
const char* toString(ProbeReply p) {
  switch (p) {
    case ProbeReply::digest: return "digest";
    case ProbeReply::noChallenge: return "noChallenge";
    case ProbeReply::ok: return "ok";
    case ProbeReply::notFound: return "notFound";
  }
  return "";
}

}  // namespace sim
