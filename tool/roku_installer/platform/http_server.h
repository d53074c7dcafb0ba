// An HTTP/1.1 server on one address and port.
//
// Each connection is served by its own task; requests on one connection are
// handled one after another (keep-alive), requests on different connections at
// the same time. The handler gets an HttpExchange: the request's head, its body
// read chunk by chunk, and the response to fill in and send.
//
// Failures on the stream of connections (an accept that fails, a peer that
// sends garbage or disappears) end that connection at most; the server keeps
// serving until close().
//
// Bounds that hold whatever local clients do:
// - At most kConnectionLimit (64) connections are open at once. A new one
//   beyond that closes the oldest connection that is not inside the handler
//   (one waiting for, or in the middle of, a request head, or draining before
//   its close); when every one is inside the handler, the new one is closed.
// - A request head must arrive complete within 120 seconds and 64 KiB.
// - Before a close, what the peer still sends is read and dropped (so that
//   the reply is not destroyed by a reset) for at most 2 seconds and 1 MiB.
// The server answers by itself, and closes the connection: 501 to a request
// with a transfer coding other than "chunked" (its body could not be found),
// and 500 when the handler sent nothing. A HEAD request gets the head of the
// reply the handler made, without its body. "100 Continue" is sent only when
// the handler first reads the body, so a request refused on its head never
// gets one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/task.h"

namespace platform {

// A request that this server received could not be read in full: the client
// stopped sending, went silent, or sent a malformed body. The fault is the
// request's, not a remote device's.
class RequestBodyError : public Failure {
 public:
  using Failure::Failure;
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;

  // --- The request.
  virtual const std::string& method() const = 0;
  // The request target as sent, e.g. "/api/scan?x=1".
  virtual const std::string& target() const = 0;
  // The target's path, without the query, not decoded.
  virtual std::string path() const = 0;
  // The first value of a query parameter, percent-decoded; none when absent.
  virtual std::optional<std::string> query(std::string_view name) const = 0;
  // The first value of a request header (name in any case); none when absent.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // Every request header as received, in order.
  virtual std::vector<std::pair<std::string, std::string>> headers() const = 0;
  // The body's length as its Content-Length announces it (the server has
  // checked that header); none for a chunked body or one without a length.
  virtual std::optional<std::uint64_t> announcedLength() const = 0;
  // The next piece of the request body, or none at its end.
  virtual Task<std::optional<Bytes>> readChunk() = 0;
  // The whole body (the rest of it).
  virtual Task<Bytes> readAll() = 0;
  // The peer's address, e.g. "127.0.0.1".
  virtual std::string remoteAddress() const = 0;

  // --- The response.
  virtual void setStatus(int status) = 0;
  // Adds a header; the server adds content-length itself. The server's
  // common headers (HttpServer::setCommonHeaders) are already there.
  virtual void setHeader(std::string_view name, std::string_view value) = 0;
  // Sends the response with this body, with its length; completes when sent.
  virtual Task<void> send(Bytes body) = 0;
  // Sends bytes as they are, with no HTTP framing; the connection is closed
  // after the handler returns. For simulating broken peers.
  virtual Task<void> sendRaw(std::string_view bytes) = 0;
  // Cuts the connection at once (a TCP reset).
  virtual void reset() = 0;
  virtual bool sent() const = 0;
};

class HttpServer {
 public:
  static constexpr std::size_t kConnectionLimit = 64;

  using Handler = std::function<Task<void>(HttpExchange&)>;

  // Binds and listens at once; fails with SocketError when it cannot.
  // Port 0 lets the system choose.
  HttpServer(std::string_view address, std::uint16_t port, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;

  // Headers for every reply, those the server makes by itself included.
  // Set before start().
  void setCommonHeaders(std::vector<std::pair<std::string, std::string>> headers);

  // Begins accepting connections in the background.
  void start();

  // Stops accepting and cuts every open connection; completes when closed.
  Task<void> close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
