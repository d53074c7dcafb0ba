// The developer installer's pages (port 80): the Digest challenge, GET or
// HEAD / and /plugin_install with and without credentials, as the settings
// say (RootReply, ProbeReply), 405 for another method there and 404
// elsewhere. POST /plugin_install goes to the upload (upload_service.cc).
// Every reply passes through deliver(), so each route can carry a fault.
#include <optional>
#include <string>

#include <boost/regex.hpp>

#include "roku_sim/fault_delivery.h"
#include "roku_sim/simulated_player_internal.h"

namespace sim {

// Adds the WWW-Authenticate headers: the ones set as an override, or one freshly issued by
// `digest`. An override goes out word for word and `stale` has no effect on it, but its nonce is
// handed to `digest` with its opaque and whether it offers qop auth.
void SimulatedPlayer::Impl::challenge(Reply& reply, bool stale) {
  if (!config.challengeOverride.empty()) {
    // Group 1 takes a quoted value and group 2 a bare one that ends at a comma or white space:
    // nonce="a b" gives "a b", nonce=ab, gives "ab".
    static const boost::regex nonceRe(R"re(nonce\s*=\s*(?:"([^"]*)"|([^,\s]*)))re",
                                      boost::regex::perl | boost::regex::icase);
    static const boost::regex opaqueRe(R"re(opaque\s*=\s*(?:"([^"]*)"|([^,\s]*)))re",
                                       boost::regex::perl | boost::regex::icase);
    static const boost::regex qopRe(R"re(qop\s*=\s*"?[^"]*\bauth\b)re",
                                    boost::regex::perl | boost::regex::icase);
    for (const auto& value : config.challengeOverride) {
      reply.header("WWW-Authenticate", value);
      boost::smatch m;
      // A value without a nonce, such as a Basic challenge, is still sent; there is just nothing
      // to remember.
      if (boost::regex_search(value, m, nonceRe)) {
        const std::string nonce = m[1].matched ? m[1].str() : m[2].str();
        // Stays empty when the header has no opaque, which is not the same as an opaque of "".
        std::optional<std::string> opaque;
        boost::smatch o;
        if (boost::regex_search(value, o, opaqueRe)) opaque = o[1].matched ? o[1].str() : o[2].str();
        digest.remember(nonce, boost::regex_search(value, qopRe), opaque);
      }
    }
    return;
  }
  const auto c = digest.issue(config.realm, config.qop, config.opaque, stale);
  reply.header("WWW-Authenticate", c.header);
}

Reply SimulatedPlayer::Impl::unauthorized(bool stale) {
  Reply r;
  r.status = 401;
  challenge(r, stale);
  r.header("Content-Type", std::string(kHtml));
  r.body = unauthorizedPage();
  return r;
}

Reply SimulatedPlayer::Impl::page(int status, const std::vector<PageMessage>& messages) {
  Reply r;
  r.status = status;
  r.header("Content-Type", std::string(kHtml));
  r.body = installerPage(config.pageFormat, messages);
  return r;
}

namespace {

// The realm and password are read from the settings at each request, so a change made at run time
// counts from the next one on.
bool authorized(SimulatedPlayer::Impl& p, HttpExchange& ex) {
  const auto auth = ex.header("authorization");
  if (!auth) return false;
  return p.digest
      .verify(*auth, ex.method(), ex.target(), p.config.realm, kUser, p.config.password)
      .verified;
}

}  // namespace

// Records the request first, since deliver() and the upload need the record's id to note what
// became of it. Then it picks the reply and hands it to deliver() with the route.
Task<void> serveInstaller(ImplPtr self, HttpExchange& ex) {
  if (!self) co_return;
  auto& p = *self;
  const std::uint64_t id = p.record("installer", ex);
  const std::string path = ex.path();
  const std::string& method = ex.method();

  // The upload branches off before the body is read here, because serveUpload gets the exchange
  // itself. A POST to "/" does not match and ends as a 405.
  if (path == "/plugin_install" && method == "POST") {
    // Awaited by name: the player's pointer is copied into the task (see
    // platform/task.h).
    auto serving = serveUpload(self, ex, id);
    co_await std::move(serving);
    co_return;
  }
  co_await ex.readAll();

  Reply reply;
  std::optional<Route> route;
  const bool get = method == "GET" || method == "HEAD";
  if (path == "/" || path == "/plugin_install") {
    // Set before the method is looked at, so a 405 on these paths takes the route's fault too. A
    // 404 for another path has no route and goes out whole.
    route = path == "/" ? Route::installerRoot : Route::probe;
    if (!get) {
      reply.status = 405;
    } else if (authorized(p, ex)) {
      // Good credentials win over rootReply and probeReply, which shape the answer just for
      // requests without them.
      reply = p.page(200, {});
    } else if (*route == Route::installerRoot) {
      reply = p.config.rootReply == RootReply::page ? p.page(200, {}) : p.unauthorized(false);
    } else {
      switch (p.config.probeReply) {
        case ProbeReply::digest: reply = p.unauthorized(false); break;
        // A 401 with the usual page but no WWW-Authenticate header, so the client gets no nonce to
        // answer with.
        case ProbeReply::noChallenge:
          reply.status = 401;
          reply.header("Content-Type", std::string(kHtml));
          reply.body = unauthorizedPage();
          break;
        case ProbeReply::ok: reply = p.page(200, {}); break;
        case ProbeReply::notFound:
          reply.status = 404;
          reply.header("Content-Type", std::string(kHtml));
          reply.body = "<html><body><h1>404 Not Found</h1></body></html>\n";
          break;
      }
    }
  } else {
    reply.status = 404;
    reply.header("Content-Type", std::string(kHtml));
    reply.body = "<html><body><h1>404 Not Found</h1></body></html>\n";
  }
  // Awaited by name: see platform/task.h.
  auto answering = deliver(self, ex, Service::installer, route, std::move(reply), id);
  co_await std::move(answering);
}

}  // namespace sim
