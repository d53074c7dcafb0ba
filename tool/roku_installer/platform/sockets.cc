/*
 * Runs UDP and TCP sockets on the event loop through Asio and turns their failures into
 * SocketError or TimeoutError. Each socket object shares its Impl with the pending handlers, so
 * the buffer outlives the object until the last handler has run. A completed read hands its bytes
 * to the current callback and then starts the next read. Closing sets a flag that handlers test
 * both before and after calling out, because a cancelled operation still completes and a callback
 * may close its socket. Sending and connecting are coroutines that own copies of their arguments.
 */
#include "platform/sockets.h"

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <utility>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/socket_error_text.h"

namespace asio = boost::asio;
using boost::system::error_code;

namespace platform {
namespace {

// A short, lower-case description of a socket or resolver error, such as
// "connection refused" or "host not found".
std::string describe(const error_code& ec) {
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
      ec == asio::error::no_data) {
    return "host not found";
  }
  // Closing a socket completes its pending operations with operation_aborted; bad_descriptor comes
  // from one started on a socket that is already closed.
  if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
    return "socket closed";
  }
  return socketErrorText(ec);
}

void check(const error_code& ec) {
  if (ec) throw SocketError(describe(ec));
}

// Uses the make_address() overload that reports through an error code, so that a bad address fails
// as SocketError and not as Asio's exception.
asio::ip::address parseAddress(const std::string& text) {
  error_code ec;
  auto address = asio::ip::make_address(text, ec);
  if (ec) throw SocketError("not an ip address: " + text);
  return address;
}

// The multicast options here take IPv4 only: "::1" parses as an address but is refused.
asio::ip::address_v4 parseAddressV4(const std::string& text) {
  const auto address = parseAddress(text);
  if (!address.is_v4()) throw SocketError("not an ipv4 address: " + text);
  return address.to_v4();
}

#ifndef _WIN32
// Sets an integer socket option that Asio has no type for.
void setIntOption(asio::ip::udp::socket& socket, int level, int name, int value) {
  if (::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0) {
    check(error_code(errno, boost::system::system_category()));
  }
}
#endif

}  // namespace

// ---------------------------------------------------------------------------
// UdpSocket

struct UdpSocket::Impl {
  explicit Impl(asio::io_context& context) : socket(context) {}

  asio::ip::udp::socket socket;
  bool closed = false;
  bool receiving = false;
  std::function<void(std::string_view, const std::string&, std::uint16_t)> onDatagram;
  // Holds the largest UDP payload over IPv4 (65,507 bytes) uncut.
  std::array<char, 65536> buffer{};
  asio::ip::udp::endpoint sender;

  void close() {
    if (closed) return;
    closed = true;
    // Drops what the callback captured; a callback that is running is a copy and goes on unharmed.
    onDatagram = nullptr;
    error_code ignored;
    socket.close(ignored);
  }

  // Keeps one receive pending while the socket is open.
  static void receive(const std::shared_ptr<Impl>& self) {
    self->receiving = true;
    self->socket.async_receive_from(
        asio::buffer(self->buffer), self->sender, [self](error_code ec, std::size_t size) {
          self->receiving = false;
          if (self->closed) return;
          if (!ec) {
            // A copy, so that the callback may replace or drop itself.
            auto callback = self->onDatagram;
            if (callback)
              callback(std::string_view(self->buffer.data(), size),
                       self->sender.address().to_string(), self->sender.port());
            // The callback may have closed or destroyed the socket; self keeps the Impl alive up
            // to here.
            if (self->closed) return;
          }
          receive(self);
        });
  }
};

UdpSocket::UdpSocket(const Options& options) : impl_(std::make_shared<Impl>(loop())) {
  auto& socket = impl_->socket;
  const asio::ip::udp::endpoint local(parseAddress(options.address), options.port);
  error_code ec;
  socket.open(local.protocol(), ec);
  check(ec);
  // Sharing must be asked for between open() and bind(), as bind() is what fails when the port is
  // taken.
  if (options.reuseAddress) {
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    check(ec);
  }
#ifdef _WIN32
  // Windows has no SO_REUSEPORT; its SO_REUSEADDR already lets sockets share
  // a UDP port.
  if (options.reusePort) throw SocketError("port sharing is not available");
#else
  if (options.reusePort) setIntOption(socket, SOL_SOCKET, SO_REUSEPORT, 1);
#endif
  if (options.broadcast) {
    socket.set_option(asio::socket_base::broadcast(true), ec);
    check(ec);
  }
  // 0 is a real setting, which keeps the datagrams on this host; only negative values leave the
  // default.
  if (options.multicastTtl >= 0) {
    socket.set_option(asio::ip::multicast::hops(options.multicastTtl), ec);
    check(ec);
  }
  if (options.multicastLoopback) {
    socket.set_option(asio::ip::multicast::enable_loopback(*options.multicastLoopback), ec);
    check(ec);
  }
  if (!options.multicastInterface.empty()) {
    socket.set_option(
        asio::ip::multicast::outbound_interface(parseAddressV4(options.multicastInterface)), ec);
    check(ec);
  }
  socket.bind(local, ec);
  check(ec);
  if (!options.joinGroup.empty()) {
    const auto group = parseAddressV4(options.joinGroup);
    const auto interface = options.multicastInterface.empty()
                               ? asio::ip::address_v4::any()
                               : parseAddressV4(options.multicastInterface);
    socket.set_option(asio::ip::multicast::join_group(group, interface), ec);
    check(ec);
  }
}

UdpSocket::~UdpSocket() { impl_->close(); }

std::uint16_t UdpSocket::localPort() const {
  // 0 stands for a closed socket or a failed query, as a bound socket has no port 0.
  if (impl_->closed) return 0;
  error_code ec;
  const auto endpoint = impl_->socket.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

namespace {

// The strings are taken by value so that the coroutine's frame owns the bytes until the send
// completes. The address is parsed inside it, so a bad one fails the awaited task, not the call to
// sendTo().
Task<void> sendDatagram(std::shared_ptr<UdpSocket::Impl> impl, std::string bytes,
                        std::string address, std::uint16_t port) {
  const asio::ip::udp::endpoint destination(parseAddress(address), port);
  if (impl->closed) throw SocketError("socket closed");
  error_code ec;
  co_await impl->socket.async_send_to(asio::buffer(bytes), destination,
                                      asio::redirect_error(asio::use_awaitable, ec));
  check(ec);
}

}  // namespace

Task<void> UdpSocket::sendTo(std::string_view bytes, std::string_view address, std::uint16_t port) {
  return sendDatagram(impl_, std::string(bytes), std::string(address), port);
}

void UdpSocket::listen(std::function<void(std::string_view bytes, const std::string& fromAddress,
                                          std::uint16_t fromPort)>
                           onDatagram) {
  if (impl_->closed) return;
  impl_->onDatagram = std::move(onDatagram);
  // A receive already pending takes the new callback when it completes, because the handler looks
  // up onDatagram only then.
  if (!impl_->receiving) Impl::receive(impl_);
}

void UdpSocket::close() { impl_->close(); }

// ---------------------------------------------------------------------------
// TcpConnection

struct TcpConnection::Impl {
  explicit Impl(asio::io_context& context) : socket(context) {}

  asio::ip::tcp::socket socket;
  bool closed = false;  // closeNow() was called
  bool ended = false;   // the peer closed or an error ended the reading
  bool reading = false;
  std::function<void(std::string_view)> onData;
  std::function<void()> onEnd;
  std::array<char, 65536> buffer{};

  void closeNow() {
    if (closed) return;
    closed = true;
    onData = nullptr;
    onEnd = nullptr;
    error_code ignored;
    // Errors do not matter here: the peer may have gone already.
    socket.shutdown(asio::socket_base::shutdown_both, ignored);
    socket.close(ignored);
  }

  static void read(const std::shared_ptr<Impl>& self) {
    self->reading = true;
    self->socket.async_read_some(asio::buffer(self->buffer),
                                 [self](error_code ec, std::size_t size) {
                                   self->reading = false;
                                   if (self->closed) return;
                                   // Bytes are delivered before the error is looked at, so onEnd
                                   // comes after the last chunk.
                                   if (size > 0) {
                                     auto callback = self->onData;
                                     if (callback)
                                       callback(std::string_view(self->buffer.data(), size));
                                     if (self->closed) return;
                                   }
                                   if (ec) {
                                     // Set before the callback runs, so a subscribe() from inside
                                     // onEnd does nothing.
                                     self->ended = true;
                                     // Moved out first: the clearing below and a callback that
                                     // destroys the connection must not take away the function
                                     // being run.
                                     auto callback = std::move(self->onEnd);
                                     self->onData = nullptr;
                                     self->onEnd = nullptr;
                                     if (callback) callback();
                                     return;
                                   }
                                   read(self);
                                 });
  }
};

TcpConnection::TcpConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpConnection::~TcpConnection() { impl_->closeNow(); }

namespace {

Task<std::unique_ptr<TcpConnection>> connectTo(std::string host, std::uint16_t port,
                                               std::optional<Duration> limit) {
  auto impl = std::make_shared<TcpConnection::Impl>(loop());
  auto resolver = std::make_shared<asio::ip::tcp::resolver>(loop());
  // When the limit runs out first, the lookup or the connection under way is
  // cancelled (a closed socket also ends the walk through the addresses). The
  // handler holds what it touches: it may run after this frame has gone.
  auto expired = std::make_shared<bool>(false);
  // Stops a timer handler that was already queued with success when the attempt finished; without
  // it, that handler would close a socket the caller now owns.
  auto ended = std::make_shared<bool>(false);
  asio::steady_timer timer(loop());
  if (limit) {
    // One timer covers both steps: with a limit of 2 s, a lookup of 1.5 s leaves 0.5 s to connect.
    timer.expires_after(*limit);
    timer.async_wait([impl, resolver, expired, ended](error_code e) {
      if (e || *ended) return;
      *expired = true;
      resolver->cancel();
      error_code ignored;
      impl->socket.close(ignored);
    });
  }
  // Ends the attempt on success, on a throw and when the frame is destroyed early. Declared after
  // the timer, so it is destroyed first and its reference stays valid.
  struct EndAttempt {
    std::shared_ptr<bool> ended;
    asio::steady_timer& timer;
    ~EndAttempt() {
      *ended = true;
      timer.cancel();
    }
  } endAttempt{ended, timer};
  const auto checkInTime = [&](const error_code& ec) {
    // Looked at before ec: the cancellation itself arrives as operation_aborted, which check()
    // would report as "socket closed".
    if (*expired) throw TimeoutError("no connection in time");
    check(ec);
  };

  error_code ec;
  // Made outside the co_await: see task.h.
  const std::string service = std::to_string(port);
  const auto endpoints = co_await resolver->async_resolve(
      host, service, asio::ip::resolver_base::numeric_service,
      asio::redirect_error(asio::use_awaitable, ec));
  checkInTime(ec);
  // Tries the endpoints in turn until one accepts; ec keeps the last failure.
  co_await asio::async_connect(impl->socket, endpoints,
                               asio::redirect_error(asio::use_awaitable, ec));
  checkInTime(ec);
  co_return std::make_unique<TcpConnection>(std::move(impl));
}

}  // namespace

Task<std::unique_ptr<TcpConnection>> TcpConnection::connect(std::string_view host,
                                                            std::uint16_t port,
                                                            std::optional<Duration> limit) {
  return connectTo(std::string(host), port, limit);
}

void TcpConnection::subscribe(std::function<void(std::string_view chunk)> onData,
                              std::function<void()> onEnd) {
  // After the end, new callbacks are dropped and their onEnd is not called.
  if (impl_->closed || impl_->ended) return;
  impl_->onData = std::move(onData);
  impl_->onEnd = std::move(onEnd);
  if (!impl_->reading) Impl::read(impl_);
}

void TcpConnection::closeNow() { impl_->closeNow(); }

}  // namespace platform
