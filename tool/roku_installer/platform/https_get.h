// An https GET of a file from the internet (the release download), through
// the stack each system trusts for it.
//
//   auto getting = httpsGet(client, url, "agent", limits);
//   HttpsReply reply = co_await std::move(getting);
//   reply.status(); reply.header("content-length");
//   while (auto chunk = co_await reply.readChunk()) ...
//
// The request sends `userAgent` as its user agent. Redirections of the GET
// are followed, at most five, to https addresses only (one to any other
// address fails with TlsError "it redirected to an unencrypted address").
//
// Time (HttpsLimits): each connection, the first and one for each
// redirection, is made (look-up, connection, TLS handshake) within
// `connect`; the reply's head, redirections included, must come within
// `reply`; then each wait for body bytes lasts at most `idle`, and once the
// body has been coming for `grace`, its average rate must stay at or above
// `minRate` (body_pace.h). Each ends with TimeoutError "no answer in time",
// so that a server that never speaks TLS, or sends a byte a second, cannot
// hold the download for ever.
//
// POSIX (https_get_posix.cc): through `client` (http_client.h), OpenSSL's TLS
// with the system's trusted certificates; closing the client by force cuts
// the request. The client's own connection limit, when it has one, applies
// too. A proxy is taken from the environment, as curl takes it, and only
// here (the players' plain http requests never go through one):
// https_proxy (or HTTPS_PROXY), an http://[user:password@]host[:port]
// address, port 1080 when none is given, unless no_proxy (or NO_PROXY) names
// the host (proxy_choice.h). The request then goes through an HTTP CONNECT
// tunnel, with "Proxy-Authorization: Basic" when the address has a user,
// and TLS runs inside it to the real host, whose name and certificate are
// checked as without a proxy. The tunnel is made within `connect`.
//
// Windows (https_get_windows.cc): through WinHTTP, the system's TLS, its
// certificate store, revocation checking and the user's proxy settings
// (WinHTTP's own: the system's, automatic configuration included; the
// https_proxy and no_proxy variables are not read there); `client` is not
// used (its client has no TLS). Sending the request (look-up, connection,
// TLS handshake, the request itself) runs under WinHTTP time-outs of
// `connect`, the wait for the head under the rest of `reply`, and each read
// of the body under `idle`, cut short by the rate floor, which is checked
// between reads. WinHTTP's calls block:
// each step runs on a thread of its own (runOffLoop) while the loop goes on,
// and completes back on the loop. The causes of failures are worded as the
// POSIX form words them where there is such a word ("cannot find host NAME",
// "connection refused", "certificate refused: REASON").
//
// Failures: SocketError (host not found, cannot connect, connection lost; a
// proxy setting that cannot be used, a proxy that cannot be reached or that
// refuses the tunnel: "the proxy refused: 407 Proxy Authentication
// Required"), TlsError (certificate refused, handshake failed, a redirection
// to http), TimeoutError (no answer in time), HttpProtocolError (a malformed
// reply, too many or bad redirections, a body cut short). No failure shows a
// proxy's password.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace platform {

class HttpClient;

class HttpsReply {
 public:
  struct State;
  explicit HttpsReply(std::shared_ptr<State> state);
  HttpsReply(HttpsReply&&) noexcept;
  HttpsReply& operator=(HttpsReply&&) noexcept;
  ~HttpsReply();

  int status() const;

  // The header's value (names compared without regard to case); none when
  // the reply has no such header. A header the reply has more than once
  // fails with HttpProtocolError (POSIX); Windows gives its first value.
  std::optional<std::string> header(std::string_view name) const;

  // The next piece of the body; none at its end. Fails with TimeoutError
  // when it does not come within the idle limit and the rate floor.
  Task<std::optional<Bytes>> readChunk();

 private:
  std::shared_ptr<State> state_;
};

// The time a download may take (see above).
struct HttpsLimits {
  Duration connect;
  Duration reply;
  Duration idle;
  Duration grace;
  std::uint64_t minRate;  // bytes a second; 0: no floor
};

// Opens `url` (an absolute https URL) and gives the reply once its head has
// come, its body not yet read.
Task<HttpsReply> httpsGet(HttpClient& client, std::string url, std::string userAgent,
                          HttpsLimits limits);

}  // namespace platform
