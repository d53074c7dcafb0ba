// UDP and TCP sockets for the protocols that are not HTTP: the SSDP search
// (UDP datagrams to a multicast group) and the player's debug console (a TCP
// stream that is only read).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/task.h"

namespace platform {

// A UDP socket bound to an address (0.0.0.0 for the wildcard) and port.
class UdpSocket {
 public:
  struct Options {
    std::string address = "0.0.0.0";
    std::uint16_t port = 0;
    bool reuseAddress = false;
    int multicastTtl = -1;  // -1 leaves the system's default
    // Joins this multicast group on the interface with `multicastInterface`'s
    // address when set.
    std::string joinGroup;
    std::string multicastInterface;
  };

  // Opens and binds; fails with SocketError.
  explicit UdpSocket(const Options& options);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Sends one datagram; fails with SocketError.
  Task<void> sendTo(std::string_view bytes, std::string_view address, std::uint16_t port);

  // Starts delivering every datagram that arrives, with its sender's address
  // and port, until close(). Socket errors while listening are ignored.
  void listen(std::function<void(std::string_view bytes, const std::string& fromAddress,
                                 std::uint16_t fromPort)> onDatagram);

  // Closes the socket; idempotent.
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A TCP client connection that is only read.
class TcpConnection {
 public:
  // Connects (the system's own connect time-out applies); fails with
  // SocketError.
  static Task<std::unique_ptr<TcpConnection>> connect(std::string_view host, std::uint16_t port);
  ~TcpConnection();  // closes at once

  // Delivers every received chunk to onData until the peer closes, an error
  // occurs or closeNow() is called; then onEnd is called once (not after
  // closeNow()).
  void subscribe(std::function<void(std::string_view chunk)> onData, std::function<void()> onEnd = {});

  // Shuts both directions at once, without waiting for data in transit.
  void closeNow();

  struct Impl;
  explicit TcpConnection(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
