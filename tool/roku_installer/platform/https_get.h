// An https GET of a file from the internet (the release download), through
// the stack each system trusts for it.
//
//   auto getting = httpsGet(client, url, "agent", 60s);
//   HttpsReply reply = co_await std::move(getting);
//   reply.status(); reply.header("content-length");
//   while (auto chunk = co_await reply.readChunk()) ...
//
// The request sends `userAgent` as its user agent. Redirections of the GET
// are followed, at most five, to https addresses only (one to any other
// address fails with TlsError "it redirected to an unencrypted address"). The
// reply's head, redirections included, must come within `replyLimit`.
//
// POSIX (https_get_posix.cc): through `client` (http_client.h), OpenSSL's TLS
// with the system's trusted certificates; closing the client by force cuts
// the request. The connection is made within the client's own limit; reading
// the body has no time limit.
//
// Windows (https_get_windows.cc): through WinHTTP, the system's TLS, its
// certificate store, revocation checking and the user's proxy settings;
// `client` is not used (its client has no TLS). The whole head, connection
// included, must come within `replyLimit`, and each read of the body must
// make progress within it. WinHTTP's calls block: each step runs on a thread
// of its own (runOffLoop) while the loop goes on, and completes back on the
// loop. The causes of failures are worded as the POSIX form words them where
// there is such a word ("cannot find host NAME", "connection refused",
// "certificate refused: REASON").
//
// Failures: SocketError (host not found, cannot connect, connection lost),
// TlsError (certificate refused, handshake failed, a redirection to http),
// TimeoutError (no answer in time), HttpProtocolError (a malformed reply, too
// many or bad redirections, a body cut short).
#pragma once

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

  // The next piece of the body; none at its end.
  Task<std::optional<Bytes>> readChunk();

 private:
  std::shared_ptr<State> state_;
};

// Opens `url` (an absolute https URL) and gives the reply once its head has
// come, its body not yet read.
Task<HttpsReply> httpsGet(HttpClient& client, std::string url, std::string userAgent,
                          Duration replyLimit);

}  // namespace platform
