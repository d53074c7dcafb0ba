// UDP and TCP sockets for the protocols that are not HTTP: the SSDP search
// (UDP datagrams to a multicast group) and the player's debug console (a TCP
// stream that is only read).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace platform {

// A UDP socket bound to an IPv4 or IPv6 address (0.0.0.0 for the IPv4
// wildcard, or a multicast group to take only that group's datagrams) and a
// port (0: the system picks a free one).
class UdpSocket {
 public:
  struct Options {
    std::string address = "0.0.0.0";
    std::uint16_t port = 0;
    bool reuseAddress = false;  // SO_REUSEADDR
    bool reusePort = false;     // SO_REUSEPORT
    bool broadcast = false;     // SO_BROADCAST: may send to a broadcast address
    int multicastTtl = -1;      // -1 leaves the system's default
    // Whether multicast datagrams this socket sends are also delivered to
    // listeners on this host (IP_MULTICAST_LOOP); unset leaves the system's
    // default, which is on.
    std::optional<bool> multicastLoopback;
    // Joins this IPv4 multicast group (IP_ADD_MEMBERSHIP) when set.
    std::string joinGroup;
    // The IPv4 address of the interface used for multicast: the group is
    // joined on it, and multicast datagrams are sent out through it
    // (IP_MULTICAST_IF). Unset lets the system choose by its routes.
    std::string multicastInterface;
  };

  // Opens and binds; fails with SocketError.
  explicit UdpSocket(const Options& options);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // The port the socket is bound to.
  std::uint16_t localPort() const;

  // Sends one datagram to an IP address (not a host name); fails with
  // SocketError. The arguments are copied before the task starts.
  Task<void> sendTo(std::string_view bytes, std::string_view address, std::uint16_t port);

  // Starts delivering every datagram that arrives, with its sender's address
  // and port, until close(). Socket errors while listening are ignored.
  // Calling it again replaces the callback. The callback may close or
  // destroy the socket.
  void listen(std::function<void(std::string_view bytes, const std::string& fromAddress,
                                 std::uint16_t fromPort)> onDatagram);

  // Closes the socket; idempotent. No datagram is delivered after it, and a
  // later sendTo fails.
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A TCP client connection that is only read.
class TcpConnection {
 public:
  // Resolves `host` (a name or an IP address) and connects to the first of
  // its addresses that accepts; fails with SocketError. The lookup and the
  // connection together take at most `limit` (none: the system's own connect
  // time-out applies), else the attempt is dropped with TimeoutError. The
  // host is copied before the task starts.
  static Task<std::unique_ptr<TcpConnection>> connect(
      std::string_view host, std::uint16_t port, std::optional<Duration> limit = std::nullopt);
  ~TcpConnection();  // closes at once

  // Delivers every received chunk to onData until the peer closes, an error
  // occurs or closeNow() is called. When the peer closes or an error ends the
  // reading, onEnd (if given) is called once; after closeNow() neither
  // callback is called again. Calling it again replaces the callbacks. The
  // callbacks may close or destroy the connection.
  void subscribe(std::function<void(std::string_view chunk)> onData,
                 std::function<void()> onEnd = {});

  // Shuts both directions at once, without waiting for data in transit.
  void closeNow();

  struct Impl;
  explicit TcpConnection(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
