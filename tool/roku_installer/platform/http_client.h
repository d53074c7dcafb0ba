// An HTTP/1.1 client over TCP and TLS.
//
// The Windows build's client has no TLS (tls_client.h): it speaks plain HTTP,
// which is all the players speak, and every https request fails at open()
// with TlsError "TLS failure: https is not available in this client", before
// any look-up or connection. The release download reaches https there
// through the system's own stack (https_get.h).
//
// A request is made in the steps that the device protocol speaks in:
//
//   HttpRequest request = co_await http.open("GET", url, timeout);
//   request.setHeader("user-agent", "...");
//   HttpResponse response = co_await request.send(body, timeout);
//   Bytes body = co_await response.readAll();
//
// open() resolves the host and makes the connection (TLS included for https)
// within its time limit, which the client's own connection limit can shorten;
// send() writes the head and the body and waits for the reply's status and
// headers within its limit. A body is read to its end or discarded; reading
// has no time limit unless one is given.
//
// A request may also be given RequestLimits when it is opened: one time limit
// for all of it, from open() to the end of its reply body (every step's own
// limit is cut to what is left of it, so a peer that drips its body cannot
// stretch the request), and the largest reply body it accepts. A reply that
// announces or sends a longer body fails as malformed, and no buffer is sized
// beyond that largest body from what a peer announces.
//
// A request may be opened with proxy settings (proxy_choice.h): each of its
// connections then goes through an HTTP CONNECT tunnel to the proxy that
// they give for its host, when they give one, with Proxy-Authorization
// Basic for a proxy with a user; TLS runs inside the tunnel, to the real
// host. The look-up of the proxy, the connection to it and its answer fall
// within the connection's limits. Only a request opened so reads them.
//
// Every request has a connection of its own, closed when its response has
// been read or dropped. close(force=true) cuts every connection of the client
// at once, so every request still under way fails with a SocketError.
//
// Failures: SocketError (cannot connect, connection lost; through a proxy:
// proxy settings that cannot be used, "cannot reach the proxy: REASON", "the
// proxy refused: STATUS REASON" when it answers the tunnel with other than
// 2xx, and never with the proxy's password), TlsError (handshake
// or certificate refused, a redirection to http when https is required),
// TimeoutError (a step's limit ran out), HttpProtocolError (malformed reply
// or one over its size limit, repeated header, too many redirections).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/proxy_choice.h"
#include "platform/task.h"

namespace platform {

class HttpResponse;
class HttpRequest;

// Bounds on one whole request; none leaves a bound out.
struct RequestLimits {
  // From open() to the end of the reply body.
  std::optional<Duration> total{};
  // For each connection the request makes (its first, and one for each
  // redirection): the look-up, the TCP connection, a proxy's tunnel and the
  // TLS handshake together.
  std::optional<Duration> connect{};
  // The largest reply body, in bytes.
  std::optional<std::uint64_t> maxBody{};
};

class HttpClient {
 public:
  struct Options {
    // Limit on making a TCP connection; none leaves only the step's limit.
    std::optional<Duration> connectTimeout;
    // GET requests follow up to this many redirections in a row; with 0 a
    // redirection is the reply itself.
    int maxRedirects = 5;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();  // closes by force
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Opens a request for an absolute http or https URL and makes its
  // connection, all within `timeout` (none: only the connection limit) and
  // within `limits.total`, which goes on to bound the rest of the request.
  // A URL that cannot be used fails with HttpProtocolError.
  Task<HttpRequest> open(std::string_view method, std::string_view url,
                         std::optional<Duration> timeout = std::nullopt,
                         RequestLimits limits = {});

  // As above, each connection of the request (its first, and one for each
  // redirection) through the proxy that `proxies` gives for its host.
  Task<HttpRequest> open(std::string_view method, std::string_view url,
                         std::optional<Duration> timeout, RequestLimits limits,
                         const ProxyVariables& proxies);

  // Without force, requests under way finish and new ones are refused; with
  // force, every open connection is cut at once.
  void close(bool force = false);
  bool isClosed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class HttpRequest {
 public:
  HttpRequest(HttpRequest&&) noexcept;
  HttpRequest& operator=(HttpRequest&&) noexcept;
  ~HttpRequest();

  // Told how many bytes of the body have been written so far, of `total`.
  using BodyProgress = std::function<void(std::uint64_t written, std::uint64_t total)>;

  // Adds a header (the client adds host, content-length and a user agent of
  // its own when the caller sets none).
  void setHeader(std::string_view name, std::string_view value);

  // Refuses to follow a redirection to any address but https: send() then
  // fails with TlsError "it redirected to an unencrypted address".
  void requireHttps();

  // Sends the head and `body` (sent with its length as content-length, never
  // chunked; an empty body sends no content-length for GET/HEAD), then waits
  // for the reply's status and headers. Writing and the wait share `timeout`.
  // A GET follows redirections within the same limit. The body is written in
  // pieces; `progress`, when given, is called after each one.
  // Without progress there is no std::function to make, so a plain send can
  // be awaited directly (a default argument would build one inside every
  // co_await: see task.h).
  Task<HttpResponse> send(std::string_view body = {},
                          std::optional<Duration> timeout = std::nullopt);
  Task<HttpResponse> send(std::string_view body, std::optional<Duration> timeout,
                          BodyProgress progress);

  // A body that is never held whole (a package sent from its file): `size`
  // bytes in all, announced as content-length before any is written, and
  // `read(at, most)` giving the next of them from offset `at`, at most
  // `most` and at least one; what it gives stays valid until its next call.
  // A failure of `read` ends the request with that failure, the body cut
  // short (the peer sees a connection closed before its announced end).
  struct BodySource {
    std::uint64_t size = 0;
    std::function<std::string_view(std::uint64_t at, std::size_t most)> read;
  };
  // send() with the body written piece by piece from `body`. A GET that is
  // redirected reads it again from the start.
  Task<HttpResponse> send(BodySource body, std::optional<Duration> timeout,
                          BodyProgress progress);

  struct Impl;
  explicit HttpRequest(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;

  // The URL that answered (after redirections).
  const std::string& url() const;

  // The single value of a header (name in any case), or none when absent.
  // A header present more than once fails with HttpProtocolError.
  std::optional<std::string> header(std::string_view name) const;

  // Every header as received, in order.
  std::vector<std::pair<std::string, std::string>> headers() const;

  // The next piece of the body, or none at its end: whatever has come, as
  // soon as any has. Each call waits at most `timeout` when one is given, and
  // never past the request's total limit.
  // A body longer than the request's largest body (announced or received)
  // fails with HttpProtocolError.
  Task<std::optional<Bytes>> readChunk(std::optional<Duration> timeout = std::nullopt);

  // The whole body (the rest of it, after readChunk). Room for an announced
  // length is made up front only within the request's largest body.
  Task<Bytes> readAll(std::optional<Duration> timeout = std::nullopt);

  // Reads the body to its end and drops it.
  Task<void> discard(std::optional<Duration> timeout = std::nullopt);

  struct Impl;
  explicit HttpResponse(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
