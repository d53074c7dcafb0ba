// An https GET through WinHTTP (Windows builds only): the system's TLS, its
// certificate store, and the user's proxy settings.
//
//   SystemHttpsResponse response = co_await systemHttpsGet(url, agent, limit);
//   response.status(); response.header("content-length");
//   while (auto chunk = co_await response.readChunk()) ...
//
// WinHTTP's calls block: each step (the head, then each piece of the body)
// runs on a thread of its own (runOffLoop) while the loop serves the page,
// and completes back on the loop. Redirections of the
// GET are followed here, at most five, to https addresses only; the reply's
// head, redirections included, must come within `replyLimit`, and each read
// of the body must make progress within it.
//
// Failures, as HttpClient's: SocketError (host not found, cannot connect,
// connection lost), TlsError (certificate refused, handshake failed, a
// redirection to http), TimeoutError (no answer in time), HttpProtocolError
// (too many or bad redirections, a body cut short).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace platform {

class SystemHttpsResponse {
 public:
  struct State;
  explicit SystemHttpsResponse(std::shared_ptr<State> state);
  SystemHttpsResponse(SystemHttpsResponse&&) noexcept;
  SystemHttpsResponse& operator=(SystemHttpsResponse&&) noexcept;
  ~SystemHttpsResponse();

  int status() const;
  // The header's value (names are compared without regard to case); none
  // when the reply has no such header.
  std::optional<std::string> header(std::string_view name) const;
  // The next piece of the body (up to 1 MiB); none at its end.
  Task<std::optional<Bytes>> readChunk();

 private:
  std::shared_ptr<State> state_;
};

Task<SystemHttpsResponse> systemHttpsGet(std::string url, std::string userAgent,
                                         Duration replyLimit);

}  // namespace platform
