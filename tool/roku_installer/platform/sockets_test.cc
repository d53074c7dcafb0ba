/*
 * Drives UdpSocket and TcpConnection against real sockets on the loopback interface, with both
 * ends on the same event loop. Tests with traffic pass a coroutine to run(), whose awaits let the
 * sockets' callbacks fire in between; results gather in locals that the callbacks capture by
 * reference. Waiting for something to happen goes through waitFor(), while fixed sleeps give
 * something that must not happen the time to show itself. The TCP tests with a server hold its end
 * in a fixture, so they choose when the peer writes, closes or resets.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/event_loop.h"

namespace platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// Test traffic stays on the loopback interface, and nothing here is sent to
// a multicast group.

UdpSocket::Options loopbackOptions(std::uint16_t port = 0) {
  // Port 0 lets the system choose, so tests do not clash over a fixed port.
  UdpSocket::Options options;
  options.address = "127.0.0.1";
  options.port = port;
  return options;
}

struct Datagram {
  std::string bytes;
  std::string fromAddress;
  std::uint16_t fromPort;
};

// Waits until `condition` holds, or gives up after a few seconds.
template <class Condition>
Task<void> waitFor(Condition condition) {
  // 300 rounds of 10 ms make about 3 seconds. Running out of them is not an error here, so the
  // expectations that follow have to catch it.
  for (int i = 0; i < 300 && !condition(); ++i) co_await sleep(10ms);
}

TEST(UdpSocket, DeliversEveryDatagramWithItsSender) {
  UdpSocket receiver(loopbackOptions());
  UdpSocket sender(loopbackOptions());
  ASSERT_NE(receiver.localPort(), 0);
  ASSERT_NE(sender.localPort(), 0);

  std::vector<Datagram> got;
  receiver.listen([&](std::string_view bytes, const std::string& from, std::uint16_t port) {
    // The view points into the receiver's buffer, which the next datagram overwrites, so the bytes
    // are copied.
    got.push_back({std::string(bytes), from, port});
  });

  // An empty datagram still counts as one. The third needs its length given, 3 + 1 + 6 + 2 = 12
  // bytes, or it would stop at the NUL; the last is near the most that UDP can carry.
  const std::vector<std::string> sent = {
      "M-SEARCH * HTTP/1.1\r\n\r\n",
      "",
      std::string("nul\0inside\xff\xfe", 12),
      std::string(60000, 'x'),
  };
  // The lambda has to outlive its coroutine, which reads the captures through it; as a temporary
  // it lives until run() returns.
  run([&]() -> Task<void> {
    for (const auto& bytes : sent) co_await sender.sendTo(bytes, "127.0.0.1", receiver.localPort());
    co_await waitFor([&] { return got.size() == sent.size(); });
  }());

  // Stops here on a shortfall, as the loop below indexes got by sent's size.
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].bytes, sent[i]) << i;
    EXPECT_EQ(got[i].fromAddress, "127.0.0.1");
    EXPECT_EQ(got[i].fromPort, sender.localPort());
  }
}

TEST(UdpSocket, CloseStopsDelivery) {
  struct Case {
    const char* name;
    bool closeInCallback;
    bool destroyInCallback;
  };
  const std::vector<Case> cases = {
      {"close from outside", false, false},
      {"close inside the callback", true, false},
      {"destroy inside the callback", false, true},
  };
  for (const auto& c : cases) {
    auto receiver = std::make_unique<UdpSocket>(loopbackOptions());
    UdpSocket sender(loopbackOptions());
    // Read now: in the last case the receiver is gone by the time the later datagrams are sent.
    const auto port = receiver->localPort();
    int count = 0;
    receiver->listen([&](std::string_view, const std::string&, std::uint16_t) {
      ++count;
      if (c.closeInCallback) receiver->close();
      if (c.destroyInCallback) receiver.reset();
    });
    run([&]() -> Task<void> {
      co_await sender.sendTo("first", "127.0.0.1", port);
      co_await waitFor([&] { return count == 1; });
      // Closes in the first case, repeats the close in the second, and finds no socket in the
      // third.
      if (receiver) receiver->close();
      for (int i = 0; i < 3; ++i) co_await sender.sendTo("later", "127.0.0.1", port);
      co_await sleep(200ms);
    }());
    EXPECT_EQ(count, 1) << c.name;
  }
}

TEST(UdpSocket, CloseIsIdempotentAndSendingAfterItFails) {
  UdpSocket socket(loopbackOptions());
  socket.close();
  socket.close();
  EXPECT_THROW(run(socket.sendTo("x", "127.0.0.1", 9)), SocketError);
  // Listening on a closed socket delivers nothing and does not fail.
  socket.listen([](std::string_view, const std::string&, std::uint16_t) { ADD_FAILURE(); });
}

TEST(UdpSocket, SendToSomethingThatIsNotAnAddressFails) {
  UdpSocket socket(loopbackOptions());
  // A name is not looked up, 256 does not fit in an octet, and a bare number is no address.
  for (const char* address : {"", "localhost", "127.0.0.256", "1900"}) {
    EXPECT_THROW(run(socket.sendTo("x", address, 1900)), SocketError) << address;
  }
}

TEST(UdpSocket, BindingAPortTwiceNeedsReuseOnBoth) {
  struct Case {
    const char* name;
    bool reuseAddress;
    bool reusePort;
    bool secondBinds;
  };
  const std::vector<Case> cases = {
      {"no reuse", false, false, false},
      {"address reuse", true, false, true},
      {"port reuse", false, true, true},
  };
  for (const auto& c : cases) {
    auto options = loopbackOptions();
    options.reuseAddress = c.reuseAddress;
    options.reusePort = c.reusePort;
    UdpSocket first(options);
    // The first socket was given a free port; the second asks for that same one.
    options.port = first.localPort();
    if (c.secondBinds) {
      EXPECT_NO_THROW(UdpSocket second(options)) << c.name;
    } else {
      // Caught by hand and not with EXPECT_THROW, to check the message too.
      try {
        UdpSocket second(options);
        ADD_FAILURE() << c.name << ": bound twice";
      } catch (const SocketError& e) {
        EXPECT_EQ(std::string(e.what()), "address already in use") << c.name;
      }
    }
  }
}

TEST(UdpSocket, BadOptionsFailWithSocketError) {
  auto badAddress = loopbackOptions();
  badAddress.address = "not an address";
  EXPECT_THROW(UdpSocket socket(badAddress), SocketError);

  auto badGroup = loopbackOptions();
  badGroup.joinGroup = "nonsense";
  EXPECT_THROW(UdpSocket socket(badGroup), SocketError);

  auto badInterface = loopbackOptions();
  // A valid address, but IPv6, where the multicast interface must be IPv4.
  badInterface.multicastInterface = "::1";
  EXPECT_THROW(UdpSocket socket(badInterface), SocketError);
}

TEST(UdpSocket, MulticastSendOptionsAreAccepted) {
  // Only the options: nothing is sent to a group here.
  auto options = loopbackOptions();
  options.address = "0.0.0.0";
  options.reuseAddress = true;
  options.multicastTtl = 1;
  options.multicastLoopback = true;
  options.multicastInterface = "127.0.0.1";
  // An option the system refused would throw here and fail the test.
  UdpSocket socket(options);
  EXPECT_NE(socket.localPort(), 0);
}

// A TCP server on the loopback interface that the test drives by hand.
class TcpPeer : public testing::Test {
 protected:
  TcpPeer() : acceptor_(loop(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Connects a TcpConnection and accepts it on the server side. The
  // arguments here are views of literals or of strings the test keeps, so
  // that awaiting these helpers makes no string (see platform/task.h).
  Task<std::unique_ptr<TcpConnection>> connectPair(std::string_view host = "127.0.0.1") {
    // Connecting and accepting are awaited together, since both ends run on the same loop.
    auto connecting = TcpConnection::connect(host, port());
    auto accepting = acceptor_.async_accept(asio::use_awaitable);
    auto [connection, accepted] = co_await both(std::move(connecting), std::move(accepting));
    server_ = std::make_unique<tcp::socket>(std::move(accepted));
    // A structured binding is not moved from implicitly, and a unique_ptr cannot be copied.
    co_return std::move(connection);
  }

  Task<void> serverWrite(std::string_view bytes) {
    co_await asio::async_write(*server_, asio::buffer(bytes), asio::use_awaitable);
  }

  // Reads on the server side until the client's end closes; gives the error
  // that ended the read (eof for an orderly close).
  Task<error_code> serverReadToEnd() {
    char byte;
    error_code ec;
    while (!ec) {
      co_await server_->async_read_some(asio::buffer(&byte, 1),
                                        asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return ec;
  }

  tcp::acceptor acceptor_;
  std::unique_ptr<tcp::socket> server_;
};

TEST_F(TcpPeer, DeliversChunksThenEndsOnceWhenThePeerCloses) {
  std::string received;
  int ends = 0;
  bool dataAfterEnd = false;
  // 1,048,576 bytes, 16 times the client's read buffer, so it must arrive in many chunks.
  const std::string big(1 << 20, 'b');
  run([&]() -> Task<void> {
    auto connection = co_await connectPair();
    connection->subscribe(
        [&](std::string_view chunk) {
          if (ends > 0) dataAfterEnd = true;
          received.append(chunk);
        },
        [&] { ++ends; });
    co_await serverWrite("hello ");
    // Waiting here keeps the first write out of the chunks that follow; the later writes may
    // arrive joined or split.
    co_await waitFor([&] { return received == "hello "; });
    co_await serverWrite("world\n");
    co_await serverWrite(big);
    server_->close();
    co_await waitFor([&] { return ends > 0; });
    co_await sleep(100ms);
  }());
  EXPECT_EQ(received, "hello world\n" + big);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(dataAfterEnd);
}

TEST_F(TcpPeer, EndsOnceWhenThePeerResets) {
  std::string received;
  int ends = 0;
  run([&]() -> Task<void> {
    auto connection = co_await connectPair();
    connection->subscribe([&](std::string_view chunk) { received.append(chunk); }, [&] { ++ends; });
    co_await serverWrite("partial");
    co_await waitFor([&] { return received == "partial"; });
    // A linger time of 0 makes close() send a reset in place of an orderly end. The wait above
    // comes first because a reset may discard bytes not yet read.
    server_->set_option(asio::socket_base::linger(true, 0));
    server_->close();
    co_await waitFor([&] { return ends > 0; });
    co_await sleep(100ms);
  }());
  EXPECT_EQ(received, "partial");
  EXPECT_EQ(ends, 1);
}

TEST_F(TcpPeer, PeerClosingWithoutAnEndCallbackIsFine) {
  std::string received;
  run([&]() -> Task<void> {
    auto connection = co_await connectPair();
    connection->subscribe([&](std::string_view chunk) { received.append(chunk); });
    co_await serverWrite("bye");
    server_->close();
    co_await waitFor([&] { return received == "bye"; });
    co_await sleep(100ms);
  }());
  EXPECT_EQ(received, "bye");
}

TEST_F(TcpPeer, CloseNowStopsDeliveryAndTheEndCallback) {
  struct Case {
    const char* name;
    bool insideCallback;
    bool destroy;  // destroying the connection closes it as well
  };
  const std::vector<Case> cases = {
      {"closeNow from outside", false, false},
      {"closeNow inside the data callback", true, false},
      {"destroyed from outside", false, true},
      {"destroyed inside the data callback", true, true},
  };
  for (const auto& c : cases) {
    std::string received;
    int ends = 0;
    error_code serverSaw;
    run([&]() -> Task<void> {
      auto connection = co_await connectPair();
      // When destroyed inside the data callback, the connection goes while its own read handler is
      // running; the handler's share of the Impl carries it through.
      auto stop = [&] {
        if (c.destroy) {
          connection.reset();
        } else {
          connection->closeNow();
        }
      };
      connection->subscribe(
          [&](std::string_view chunk) {
            received.append(chunk);
            if (c.insideCallback) stop();
          },
          [&] { ++ends; });
      co_await serverWrite("first");
      co_await waitFor([&] { return received == "first"; });
      if (!c.insideCallback) stop();
      // The server learns at once that the client has gone.
      serverSaw = co_await serverReadToEnd();
      error_code ignored;
      const std::string more = "more";
      // Sent after the client has gone, to show that it reaches no callback. The write may fail,
      // which does not matter here.
      co_await asio::async_write(*server_, asio::buffer(more),
                                 asio::redirect_error(asio::use_awaitable, ignored));
      server_->close();
      co_await sleep(150ms);
      if (connection) connection->closeNow();  // idempotent
    }());
    EXPECT_EQ(received, "first") << c.name;
    EXPECT_EQ(ends, 0) << c.name;
    // Whether the server sees eof or a reset is left open; some error is enough.
    EXPECT_TRUE(serverSaw) << c.name;
  }
}

TEST_F(TcpPeer, ConnectsByHostName) {
  std::string received;
  run([&]() -> Task<void> {
    auto connection = co_await connectPair("localhost");
    connection->subscribe([&](std::string_view chunk) { received.append(chunk); });
    co_await serverWrite("named");
    co_await waitFor([&] { return received == "named"; });
  }());
  EXPECT_EQ(received, "named");
}

TEST(TcpConnection, ConnectToAPortWithoutAServerIsRefused) {
  std::uint16_t closedPort = 0;
  {
    // Borrows a free port and gives it back at the end of the scope, so that nothing should be
    // listening there.
    tcp::acceptor probe(loop(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closedPort = probe.local_endpoint().port();
  }
  // Port 0 cannot have a listener, and is expected to be refused in the same words.
  for (const std::uint16_t port : {closedPort, std::uint16_t{0}}) {
    try {
      run(TcpConnection::connect("127.0.0.1", port));
      ADD_FAILURE() << "connected to port " << port;
    } catch (const SocketError& e) {
      EXPECT_EQ(std::string(e.what()), "connection refused") << port;
    }
  }
}

}  // namespace
}  // namespace platform
