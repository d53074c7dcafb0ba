// The TLS layer of the HTTP client (http_client.cc): a client's TLS stream
// over a TCP connection, for https addresses.
//
// POSIX (tls_client_posix.cc): OpenSSL, with the system's trusted
// certificates; the certificate must name the host (or, for an address,
// carry that address).
//
// Windows (tls_client_windows.cc): none. The Windows build has no OpenSSL and
// its HTTP client speaks plain HTTP only, which is all the players speak; its
// one https download goes through the system's own stack instead
// (https_get.h). Making a Context there fails with TlsError "TLS failure:
// https is not available in this client", so every https request of the
// client fails that way before it looks the host up.
//
// A ClientStream is an Asio stream (async_read_some, async_write_some), so
// that Beast reads and writes HTTP over it as over the TCP stream below it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

namespace platform::tls {

using boost::system::error_code;

// A completion handler of any type behind one type, so that the stream's
// operations can be written once, in the system's form. It hides what is
// associated with the handler (Boost 1.81's any_completion_handler, which
// keeps it, cannot be posted through): the operations complete on the
// stream's own executor, the event loop's, where every handler of the
// program runs anyway, and the program cancels none of them by a slot.
template <class... Results>
class Completion {
 public:
  template <class Handler>
  explicit Completion(Handler handler)
      : held_(std::make_unique<Holder<Handler>>(std::move(handler))) {}

  void operator()(Results... results) {
    // Taken out first: the handler may start the next operation, which
    // makes a Completion of its own, while this one is running.
    auto held = std::move(held_);
    held->call(std::move(results)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(Results... results) = 0;
  };
  template <class Handler>
  struct Holder : Base {
    explicit Holder(Handler h) : handler(std::move(h)) {}
    void call(Results... results) override {
      Handler local = std::move(handler);
      std::move(local)(std::move(results)...);
    }
    Handler handler;
  };
  std::unique_ptr<Base> held_;
};

// What the streams of one HTTP client share: the trusted certificates.
// Fails with TlsError where there is no TLS (see above).
class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  struct Impl;

 private:
  friend class ClientStream;
  std::unique_ptr<Impl> impl_;
};

class ClientStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  // A stream over a new, unconnected TCP stream on the event loop.
  explicit ClientStream(Context& context);
  ~ClientStream();
  ClientStream(const ClientStream&) = delete;
  ClientStream& operator=(const ClientStream&) = delete;

  // The TCP stream below: connected, timed and closed by the client.
  boost::beast::tcp_stream& lowest();
  executor_type get_executor();

  // Names the host the certificate must name: a host name is also sent as
  // the server name (SNI); an address is matched against the certificate's
  // addresses and not sent. Fails with TlsError "TLS failure: cannot set the
  // server name".
  void setHost(const std::string& host);

  // Shakes hands as a client, within the time limit set on lowest().
  template <class Token>
  auto async_handshake(Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code)>(
        [this](auto handler) { startHandshake(Done(std::move(handler))); }, token);
  }

  // The words of a failed handshake whose error came from TLS itself:
  // "certificate refused: REASON" (the library's reason for refusing the
  // certificate) or "TLS failure: DETAIL"; none for an error of the
  // connection below (a time-out, a reset), which the client words.
  std::optional<std::string> handshakeFailure(const error_code& ec) const;

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, std::vector<boost::asio::mutable_buffer> pieces) {
          startRead(std::move(pieces), Moved(std::move(handler)));
        },
        token, std::vector<boost::asio::mutable_buffer>(boost::asio::buffer_sequence_begin(buffers),
                                                        boost::asio::buffer_sequence_end(buffers)));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, std::vector<boost::asio::const_buffer> pieces) {
          startWrite(std::move(pieces), Moved(std::move(handler)));
        },
        token, std::vector<boost::asio::const_buffer>(boost::asio::buffer_sequence_begin(buffers),
                                                      boost::asio::buffer_sequence_end(buffers)));
  }

  struct Impl;

 private:
  using Done = Completion<error_code>;
  using Moved = Completion<error_code, std::size_t>;
  void startHandshake(Done handler);
  void startRead(std::vector<boost::asio::mutable_buffer> buffers, Moved handler);
  void startWrite(std::vector<boost::asio::const_buffer> buffers, Moved handler);

  std::unique_ptr<Impl> impl_;
};

// Whether the peer ended the TLS stream without closing it properly: to a
// reader, a reply cut short.
bool isCutShort(const error_code& ec);

// "TLS failure: DETAIL" for an error that came from TLS itself (after the
// handshake); none for any other error.
std::optional<std::string> failureText(const error_code& ec);

}  // namespace platform::tls
