#include "platform/http_client.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/socket_error_text.h"
#include "platform/tls_client.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace platform {
namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kChunkSize = 64 * 1024;
// A request body is written in pieces, so that its progress can be told: at
// least this large, and no more of them than kBodyPieces, so that a large
// body does not pay for thousands of small writes.
constexpr std::size_t kBodyPiece = 64 * 1024;
constexpr std::size_t kBodyPieces = 128;
constexpr std::string_view kUserAgent = "roku_installer";

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

Deadline deadlineAfter(std::optional<Duration> timeout) {
  if (!timeout) return std::nullopt;
  return Clock::now() + *timeout;
}

// The earlier of two deadlines; none only when both are none.
Deadline earliest(Deadline a, Deadline b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Time left until `deadline`, never negative.
std::optional<Clock::duration> remaining(Deadline deadline) {
  if (!deadline) return std::nullopt;
  return std::max(Clock::duration::zero(), *deadline - Clock::now());
}

// The stream's next operations end with beast::error::timeout once `limit`
// has passed; none means no limit.
void expireAfter(beast::tcp_stream& stream, std::optional<Clock::duration> limit) {
  if (limit) {
    stream.expires_after(*limit);
  } else {
    stream.expires_never();
  }
}

struct Target {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string hostHeader;
  std::string path;  // path and query
  std::string text;  // the whole URL
};

Target parseTarget(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) throw HttpProtocolError("not a usable URL: " + std::string(text));
  const auto& u = *parsed;
  Target t;
  const std::string scheme = u.scheme();
  if (u.scheme_id() == boost::urls::scheme::https) {
    t.tls = true;
  } else if (u.scheme_id() != boost::urls::scheme::http) {
    throw HttpProtocolError("unsupported URL scheme: " + scheme);
  }
  if (!u.has_authority() || u.encoded_host().empty()) {
    throw HttpProtocolError("no host in URL: " + std::string(text));
  }
  t.host = u.host_type() == boost::urls::host_type::ipv6 ? std::string(u.host_address())
                                                         : std::string(u.host());
  if (u.has_port()) {
    if (u.port_number() == 0) throw HttpProtocolError("bad port in URL: " + std::string(text));
    t.port = std::to_string(u.port_number());
  } else {
    t.port = t.tls ? "443" : "80";
  }
  t.hostHeader = std::string(u.encoded_host_and_port());
  t.path = std::string(u.encoded_path());
  if (t.path.empty()) t.path = "/";
  if (u.has_query()) t.path += "?" + std::string(u.encoded_query());
  t.text = std::string(text);
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Failure mapping

namespace {

// The parser's words for a malformed reply, starting in lower case.
std::string shortMessage(const boost::system::error_code& ec) {
  std::string m = ec.message();
  if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  return m;
}

[[noreturn]] void raiseNetworkError(const boost::system::error_code& ec, bool forcedClose) {
  if (forcedClose || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
    throw SocketError("the connection was closed");
  }
  if (ec == beast::error::timeout) throw TimeoutError("no answer in time");
  if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
      ec == asio::error::eof || tls::isCutShort(ec)) {
    throw HttpProtocolError("the connection closed before the reply was complete");
  }
  if (ec.category() == http::make_error_code(http::error::bad_version).category()) {
    throw HttpProtocolError("malformed reply: " + shortMessage(ec));
  }
  if (auto failure = tls::failureText(ec)) throw TlsError(*failure);
  throw SocketError(socketErrorText(ec));
}

}  // namespace

// ---------------------------------------------------------------------------
// Connections

struct Connection {
  Connection(std::shared_ptr<HttpClient::State> s, Target t);
  ~Connection();

  beast::tcp_stream& lowest() { return tls ? tls->lowest() : *tcp; }
  void cut() {
    boost::system::error_code ec;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    lowest().close();
  }

  template <class F>
  auto withStream(F&& f) {
    if (tls) return f(*tls);
    return f(*tcp);
  }

  std::shared_ptr<HttpClient::State> state;
  Target target;
  std::unique_ptr<beast::tcp_stream> tcp;
  std::unique_ptr<tls::ClientStream> tls;
  beast::flat_buffer buffer;
};

struct HttpClient::State {
  Options options;
  bool closed = false;
  bool forced = false;
  std::set<Connection*> live;
  // Made at the first https request (where there is no TLS, that request
  // fails here: see tls_client.h).
  std::unique_ptr<tls::Context> tlsContext;

  tls::Context& tls() {
    if (!tlsContext) tlsContext = std::make_unique<tls::Context>();
    return *tlsContext;
  }

  Task<std::unique_ptr<Connection>> connect(std::shared_ptr<State> self, Target target,
                                            Deadline deadline,
                                            std::optional<ProxyEndpoint> proxy);
  Task<void> tunnel(Connection& conn, const ProxyEndpoint& proxy, Deadline deadline);
  Task<std::vector<tcp::endpoint>> resolve(const Target& t, Deadline deadline);
  Task<void> connectTcp(Connection& conn, const std::vector<tcp::endpoint>& endpoints,
                        Deadline deadline);
  Task<void> handshake(Connection& conn, Deadline deadline);
};

Connection::Connection(std::shared_ptr<HttpClient::State> s, Target t)
    : state(std::move(s)), target(std::move(t)) {
  if (target.tls) {
    tls = std::make_unique<tls::ClientStream>(state->tls());
  } else {
    tcp = std::make_unique<beast::tcp_stream>(loop());
  }
  state->live.insert(this);
}

Connection::~Connection() {
  state->live.erase(this);
  boost::system::error_code ec;
  lowest().socket().close(ec);
}

// Connecting takes three steps, each within the step's deadline and each
// with its own failure words: resolve, connect (or, through a proxy, make
// the tunnel), and for https the TLS handshake. Where the client has no TLS,
// an https target fails before the look-up (making its stream fails).
Task<std::unique_ptr<Connection>> HttpClient::State::connect(std::shared_ptr<State> self,
                                                             Target target, Deadline deadline,
                                                             std::optional<ProxyEndpoint> proxy) {
  if (closed) throw SocketError("the client is closed");
  auto conn = std::make_unique<Connection>(self, std::move(target));
  if (proxy) {
    co_await tunnel(*conn, *proxy, deadline);
  } else {
    const std::vector<tcp::endpoint> endpoints = co_await resolve(conn->target, deadline);
    co_await connectTcp(*conn, endpoints, deadline);
  }
  if (conn->tls) co_await handshake(*conn, deadline);
  conn->lowest().expires_never();
  co_return conn;
}

// An address is used as it is; a name is looked up within the deadline.
// Fails with TimeoutError "no answer in time", SocketError "cannot find host
// NAME" or "the connection was closed" (the client was closed meanwhile), or
// as raiseNetworkError words the look-up's error.
Task<std::vector<tcp::endpoint>> HttpClient::State::resolve(const Target& t, Deadline deadline) {
  std::vector<tcp::endpoint> endpoints;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(t.host, ec);
  if (!ec) {
    endpoints.emplace_back(address, static_cast<unsigned short>(std::stoi(t.port)));
    co_return endpoints;
  }
  tcp::resolver resolver(loop());
  asio::steady_timer timer(loop());
  bool timedOut = false;
  if (auto left = remaining(deadline)) {
    timer.expires_after(*left);
    timer.async_wait([&](boost::system::error_code e) {
      if (!e) {
        timedOut = true;
        resolver.cancel();
      }
    });
  }
  auto [rec, results] = co_await resolver.async_resolve(t.host, t.port, kAwait);
  timer.cancel();
  if (timedOut) throw TimeoutError("no answer in time");
  if (forced) throw SocketError("the connection was closed");
  if (rec) {
    if (rec == asio::error::host_not_found || rec == asio::error::host_not_found_try_again ||
        rec == asio::error::no_data) {
      throw SocketError("cannot find host " + t.host);
    }
    raiseNetworkError(rec, false);
  }
  for (const auto& r : results) endpoints.push_back(r.endpoint());
  co_return endpoints;
}

// Connects within the deadline and the client's own connection limit,
// whichever ends first. Fails with SocketError "connection timed out" when
// the connection limit ran out, or as raiseNetworkError words the error (a
// time-out of the step's deadline among them).
Task<void> HttpClient::State::connectTcp(Connection& conn,
                                         const std::vector<tcp::endpoint>& endpoints,
                                         Deadline deadline) {
  auto limit = remaining(deadline);
  bool connectLimitBinds = false;
  if (options.connectTimeout &&
      (!limit || std::chrono::duration_cast<Clock::duration>(*options.connectTimeout) <= *limit)) {
    limit = std::chrono::duration_cast<Clock::duration>(*options.connectTimeout);
    connectLimitBinds = true;
  }
  auto& stream = conn.lowest();
  expireAfter(stream, limit);
  auto [cec, endpoint] = co_await stream.async_connect(endpoints, kAwait);
  if (cec) {
    if (cec == beast::error::timeout && connectLimitBinds && !forced) {
      throw SocketError("connection timed out");
    }
    raiseNetworkError(cec, forced);
  }
}

namespace {

// The proxy's reason phrase, as far as it is plain printable text and not
// long: it goes into a sentence for the user.
std::string reasonWords(std::string_view reason) {
  std::string out;
  for (const char c : reason.substr(0, 60)) {
    if (c < ' ' || c > '~') break;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Connects to the proxy and asks it for a tunnel to the target's host and
// port, within the deadline. Fails with SocketError "cannot reach the
// proxy: REASON" (the proxy's name is shown, its user and password never),
// "the proxy refused: STATUS REASON", or TimeoutError.
Task<void> HttpClient::State::tunnel(Connection& conn, const ProxyEndpoint& proxy,
                                     Deadline deadline) {
  Target at;
  at.host = proxy.host;
  at.port = std::to_string(proxy.port);
  try {
    const std::vector<tcp::endpoint> endpoints = co_await resolve(at, deadline);
    co_await connectTcp(conn, endpoints, deadline);
  } catch (const TimeoutError&) {
    throw;
  } catch (const Failure& e) {
    if (forced) throw;
    throw SocketError(std::string("cannot reach the proxy: ") + e.what());
  }
  const Target& target = conn.target;
  const std::string authority =
      (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) + ":" +
      target.port;
  std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (proxy.user) head += "Proxy-Authorization: " + basicAuthorization(proxy) + "\r\n";
  head += "\r\n";
  auto& stream = conn.lowest();
  expireAfter(stream, remaining(deadline));
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // a tunnel's answer has no body; another's is not read
  beast::flat_buffer buffer;
  auto [wec, written] = co_await asio::async_write(stream, asio::buffer(head), kAwait);
  boost::system::error_code ec = wec;
  if (!ec) {
    auto [rec, read] = co_await http::async_read_header(stream, buffer, parser, kAwait);
    ec = rec;
  }
  if (ec) {
    if (ec == beast::error::timeout || forced) raiseNetworkError(ec, forced);
    throw SocketError("cannot reach the proxy: it gave no answer to the tunnel (" +
                      shortMessage(ec) + ")");
  }
  const unsigned status = parser.get().result_int();
  if (status / 100 != 2) {
    std::string words = reasonWords(parser.get().reason());
    throw SocketError("the proxy refused: " + std::to_string(status) +
                      (words.empty() ? "" : " " + words));
  }
  // TLS speaks first from this side, so nothing may follow the answer yet.
  if (buffer.size() != 0) throw SocketError("cannot reach the proxy: it sent more than its answer");
}

// Names the host and shakes hands within the deadline. Fails with TlsError
// "TLS failure: cannot set the server name", "certificate refused: REASON"
// or "TLS failure: DETAIL" (see tls_client.h), or as raiseNetworkError words
// a time-out, a forced close or a socket error.
Task<void> HttpClient::State::handshake(Connection& conn, Deadline deadline) {
  conn.tls->setHost(conn.target.host);
  expireAfter(conn.lowest(), remaining(deadline));
  auto [hec] = co_await conn.tls->async_handshake(kAwait);
  if (!hec) co_return;
  if (hec == beast::error::timeout || forced) raiseNetworkError(hec, forced);
  if (auto refusal = conn.tls->handshakeFailure(hec)) throw TlsError(*refusal);
  raiseNetworkError(hec, forced);
}

// ---------------------------------------------------------------------------
// HttpClient

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

HttpClient::~HttpClient() { close(true); }

bool HttpClient::isClosed() const { return state_->closed; }

void HttpClient::close(bool force) {
  state_->closed = true;
  if (!force) return;
  state_->forced = true;
  // Cutting a connection completes its pending operations with an error;
  // copy the set since owners may drop connections meanwhile.
  const std::vector<Connection*> live(state_->live.begin(), state_->live.end());
  for (Connection* c : live) c->cut();
}

// ---------------------------------------------------------------------------
// HttpRequest

struct HttpRequest::Impl {
  std::shared_ptr<HttpClient::State> state;
  std::unique_ptr<Connection> conn;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  bool httpsOnly = false;
  Deadline whole;  // the end of the request's total limit
  std::optional<Duration> connectLimit;  // each connection's own
  std::optional<ProxyVariables> proxies;  // the proxy settings it was opened with
  std::optional<std::uint64_t> maxBody;
};

struct HttpResponse::Impl {
  std::unique_ptr<Connection> conn;
  std::unique_ptr<http::response_parser<http::buffer_body>> parser;
  std::string url;
  Deadline whole;
  std::optional<std::uint64_t> maxBody;
  bool ended = false;
  char chunk[kChunkSize];

  bool forced() const { return conn->state->forced; }
};

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpRequest::HttpRequest(HttpRequest&&) noexcept = default;
HttpRequest& HttpRequest::operator=(HttpRequest&&) noexcept = default;
HttpRequest::~HttpRequest() = default;

void HttpRequest::setHeader(std::string_view name, std::string_view value) {
  impl_->headers.emplace_back(name, value);
}

void HttpRequest::requireHttps() { impl_->httpsOnly = true; }

namespace {

// The proxy for a connection to `target`: none without proxy settings.
std::optional<ProxyEndpoint> proxyOf(const std::optional<ProxyVariables>& proxies,
                                     const Target& target) {
  if (!proxies) return std::nullopt;
  return proxyFor(*proxies, target.host);
}

// Opens a request on the client with `state`, through proxies when given.
Task<HttpRequest> openVia(std::shared_ptr<HttpClient::State> state, std::string_view method,
                          std::string_view url, std::optional<Duration> timeout,
                          RequestLimits limits, std::optional<ProxyVariables> proxies) {
  auto impl = std::make_unique<HttpRequest::Impl>();
  impl->proxies = std::move(proxies);
  impl->state = state;
  impl->method = std::string(method);
  impl->whole = deadlineAfter(limits.total);
  impl->connectLimit = limits.connect;
  impl->maxBody = limits.maxBody;
  Target target = parseTarget(url);
  const Deadline deadline = earliest(deadlineAfter(timeout), impl->whole);
  std::optional<ProxyEndpoint> proxy = proxyOf(impl->proxies, target);
  // Awaited by name: see platform/task.h.
  auto connecting =
      state->connect(state, std::move(target), earliest(deadline, deadlineAfter(limits.connect)),
                      std::move(proxy));
  impl->conn = co_await std::move(connecting);
  co_return HttpRequest(std::move(impl));
}

}  // namespace

// Not coroutines: the settings are copied into the task here, outside the
// caller's co_await.
Task<HttpRequest> HttpClient::open(std::string_view method, std::string_view url,
                                   std::optional<Duration> timeout, RequestLimits limits) {
  return openVia(state_, method, url, timeout, limits, std::nullopt);
}

Task<HttpRequest> HttpClient::open(std::string_view method, std::string_view url,
                                   std::optional<Duration> timeout, RequestLimits limits,
                                   const ProxyVariables& proxies) {
  return openVia(state_, method, url, timeout, limits, proxies);
}

namespace {

bool isRedirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameName(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

// Writes the request on `conn`, its body in pieces, and reads the reply head.
Task<std::unique_ptr<http::response_parser<http::buffer_body>>> exchange(
    Connection& conn, const std::string& method,
    const std::vector<std::pair<std::string, std::string>>& headers,
    const HttpRequest::BodySource& body, const HttpRequest::BodyProgress& progress,
    Deadline deadline) {
  http::request<http::buffer_body> req;
  req.version(11);
  const http::verb verb = http::string_to_verb(method);
  if (verb == http::verb::unknown) {
    req.method_string(method);
  } else {
    req.method(verb);
  }
  req.target(conn.target.path);
  bool hasAgent = false;
  for (const auto& [name, value] : headers) {
    if (sameName(name, "host") || sameName(name, "content-length")) continue;
    if (sameName(name, "user-agent")) hasAgent = true;
    req.insert(name, value);
  }
  req.set(http::field::host, conn.target.hostHeader);
  if (!hasAgent) req.set(http::field::user_agent, kUserAgent);
  if (body.size != 0 || (verb != http::verb::get && verb != http::verb::head)) {
    req.content_length(body.size);
  }

  auto& stream = conn.lowest();
  expireAfter(stream, remaining(deadline));
  // The head goes out with the first piece. The content length is already
  // in the head, so the pieces follow it as plain bytes, never as chunks.
  http::request_serializer<http::buffer_body> serializer(req);
  const std::uint64_t pieceSize = std::max<std::uint64_t>(kBodyPiece, body.size / kBodyPieces);
  std::uint64_t sent = 0;
  do {
    const auto most = static_cast<std::size_t>(std::min(pieceSize, body.size - sent));
    const std::string_view piece = most == 0 ? std::string_view() : body.read(sent, most);
    if (most != 0 && (piece.empty() || piece.size() > most)) {
      throw std::logic_error("a body source gave no bytes before its end");
    }
    req.body().data = const_cast<char*>(piece.data());
    req.body().size = piece.size();
    req.body().more = sent + piece.size() < body.size;
    auto [wec, written] = co_await conn.withStream(
        [&](auto& s) { return http::async_write(s, serializer, kAwait); });
    if (wec && wec != http::error::need_buffer) raiseNetworkError(wec, conn.state->forced);
    sent += piece.size();
    if (progress) progress(sent, body.size);
  } while (sent < body.size);

  auto parser = std::make_unique<http::response_parser<http::buffer_body>>();
  parser->header_limit(kHeaderLimit);
  parser->body_limit(boost::none);
  if (verb == http::verb::head) parser->skip(true);
  auto [rec, read] = co_await conn.withStream(
      [&](auto& s) { return http::async_read_header(s, conn.buffer, *parser, kAwait); });
  if (rec) raiseNetworkError(rec, conn.state->forced);
  stream.expires_never();
  co_return parser;
}

}  // namespace

Task<HttpResponse> HttpRequest::send(std::string_view body, std::optional<Duration> timeout) {
  // Not a coroutine: the empty progress function is made here and moved into
  // the task, outside the caller's co_await.
  return send(body, timeout, BodyProgress{});
}

Task<HttpResponse> HttpRequest::send(std::string_view body, std::optional<Duration> timeout,
                                     BodyProgress progress) {
  // Not a coroutine: the source is made here, outside the caller's co_await;
  // its view of the body lives as long as the caller's body.
  BodySource source{body.size(), [body](std::uint64_t at, std::size_t most) {
                      return body.substr(static_cast<std::size_t>(at), most);
                    }};
  return send(std::move(source), timeout, std::move(progress));
}

Task<HttpResponse> HttpRequest::send(BodySource body, std::optional<Duration> timeout,
                                     BodyProgress progress) {
  auto& impl = *impl_;
  const Deadline deadline = earliest(deadlineAfter(timeout), impl.whole);
  if (!impl.conn) throw std::logic_error("HttpRequest::send called twice");
  const bool follow = impl.method == "GET" && impl.state->options.maxRedirects > 0;
  int redirects = 0;
  for (;;) {
    auto parser =
        co_await exchange(*impl.conn, impl.method, impl.headers, body, progress, deadline);
    const unsigned status = parser->get().result_int();
    if (follow && isRedirect(status)) {
      const auto location = parser->get().find(http::field::location);
      if (location != parser->get().end()) {
        if (redirects >= impl.state->options.maxRedirects) {
          throw HttpProtocolError("too many redirections");
        }
        ++redirects;
        boost::urls::url next;
        auto base = boost::urls::parse_uri(impl.conn->target.text);
        auto ref = boost::urls::parse_uri_reference(location->value());
        if (!base || !ref || !boost::urls::resolve(*base, *ref, next)) {
          throw HttpProtocolError("bad redirection to " + std::string(location->value()));
        }
        next.remove_fragment();
        if (impl.httpsOnly && next.scheme_id() != boost::urls::scheme::https) {
          throw TlsError("it redirected to an unencrypted address");
        }
        Target target = parseTarget(next.buffer());
        impl.conn.reset();
        std::optional<ProxyEndpoint> proxy = proxyOf(impl.proxies, target);
        // Awaited by name: see platform/task.h.
        auto connecting =
            impl.state->connect(impl.state, std::move(target),
                                earliest(deadline, deadlineAfter(impl.connectLimit)),
                                std::move(proxy));
        impl.conn = co_await std::move(connecting);
        continue;
      }
    }
    auto out = std::make_unique<HttpResponse::Impl>();
    out->url = impl.conn->target.text;
    out->conn = std::move(impl.conn);
    out->parser = std::move(parser);
    out->whole = impl.whole;
    out->maxBody = impl.maxBody;
    // The parser counts a chunked body, or one that ends with the
    // connection, against the limit; an announced length is checked when
    // the body is first read, so that the head can still be looked at.
    if (impl.maxBody) out->parser->body_limit(*impl.maxBody);
    out->ended = out->parser->is_done();
    co_return HttpResponse(std::move(out));
  }
}

// ---------------------------------------------------------------------------
// HttpResponse

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const { return static_cast<int>(impl_->parser->get().result_int()); }

const std::string& HttpResponse::url() const { return impl_->url; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const auto& fields = impl_->parser->get().base();
  auto range = fields.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  auto second = range.first;
  if (++second != range.second) {
    throw HttpProtocolError("the reply has more than one " + std::string(name) + " header");
  }
  return std::string(range.first->value());
}

std::vector<std::pair<std::string, std::string>> HttpResponse::headers() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : impl_->parser->get().base()) {
    out.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  return out;
}

Task<std::optional<Bytes>> HttpResponse::readChunk(std::optional<Duration> timeout) {
  auto& impl = *impl_;
  if (!impl.ended && impl.maxBody) {
    const auto announced = impl.parser->content_length();
    if (announced && *announced > *impl.maxBody) raiseNetworkError(http::error::body_limit, false);
  }
  // One deadline for the whole call: bytes that carry no body (chunk
  // headers) do not stretch it.
  const Deadline deadline = earliest(deadlineAfter(timeout), impl.whole);
  while (!impl.ended) {
    auto& body = impl.parser->get().body();
    body.data = impl.chunk;
    body.size = sizeof impl.chunk;
    const auto left = remaining(deadline);
    if (left && *left == Clock::duration::zero()) throw TimeoutError("no answer in time");
    expireAfter(impl.conn->lowest(), left);
    // Some, not all: a body that comes a little at a time is handed on as it
    // comes, rather than waiting for a full chunk.
    auto [ec, n] = co_await impl.conn->withStream([&](auto& s) {
      return http::async_read_some(s, impl.conn->buffer, *impl.parser, kAwait);
    });
    if (ec == http::error::need_buffer) ec = {};
    if (ec) raiseNetworkError(ec, impl.forced());
    const std::size_t got = sizeof impl.chunk - body.size;
    if (impl.parser->is_done()) {
      impl.ended = true;
      impl.conn->lowest().expires_never();
    }
    if (got > 0) co_return Bytes(impl.chunk, got);
  }
  co_return std::nullopt;
}

Task<Bytes> HttpResponse::readAll(std::optional<Duration> timeout) {
  Bytes out;
  // An announced length is the peer's word: room is made for it only within
  // the largest body the request chose, and not populated in advance.
  const auto length = impl_->parser->content_length();
  if (length && impl_->maxBody && *length <= *impl_->maxBody) {
    out.reserve(static_cast<std::size_t>(*length));
  }
  for (;;) {
    auto chunk = co_await readChunk(timeout);
    if (!chunk) break;
    out += *chunk;
  }
  co_return out;
}

Task<void> HttpResponse::discard(std::optional<Duration> timeout) {
  for (;;) {
    auto chunk = co_await readChunk(timeout);
    if (!chunk) break;
  }
}

}  // namespace platform
