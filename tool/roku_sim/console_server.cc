/*
 * Streams text to TCP clients with coroutines on platform::loop(): one accepts, and each client
 * has one that reads and, while there is something to send, one that writes. Text passes through
 * enqueue into the client's queue, which writeLoop empties. The coroutines hold State by
 * shared_ptr, so they can still finish after the ConsoleServer is destroyed. The constructor only
 * listens; clients are served once start() has run. State has no lock, so calls belong on the
 * loop's thread.
 */
#include "roku_sim/console_server.h"

#include <array>
#include <deque>
#include <list>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace sim {
namespace {

// Operations give back their error code in a tuple instead of throwing, so a disconnect is an
// ordinary branch in the loops below.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

struct Client {
  explicit Client(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  std::deque<std::string> pending;
  bool writing = false;
  bool gone = false;
  std::uint64_t floodLines = 0;
};

// About 64 KB of numbered lines that each look like a compile error.
std::string floodChunk(Client& c) {
  std::string chunk;
  chunk.reserve(70000);
  while (chunk.size() < 65536) {
    // The counter belongs to the client and runs on from chunk to chunk, so each connection starts
    // at error 1.
    const std::string n = std::to_string(++c.floodLines);
    chunk += "*** ERROR " + n + ": Syntax Error. (compile error &h02) in pkg:/source/flood.brs(" +
             n + ")\r\n";
  }
  return chunk;
}

}  // namespace

struct ConsoleServer::State {
  State() : acceptor(platform::loop()) {}
  tcp::acceptor acceptor;
  std::list<std::shared_ptr<Client>> clients;
  std::uint16_t port = 0;
  bool closed = false;
  std::string banner;
  std::function<bool()> flooding;
};

namespace {

void drop(const std::shared_ptr<ConsoleServer::State>& state, const std::shared_ptr<Client>& c) {
  // Reader, writer and close() can all get here for the same client; the first call does the work.
  // Closing the socket also ends the operations pending on it with an error, which lets their
  // loops finish.
  if (c->gone) return;
  c->gone = true;
  boost::system::error_code ec;
  c->socket.shutdown(tcp::socket::shutdown_both, ec);
  c->socket.close(ec);
  state->clients.remove(c);
}

platform::Task<void> writeLoop(std::shared_ptr<ConsoleServer::State> state,
                               std::shared_ptr<Client> c) {
  c->writing = true;
  while (!c->gone) {
    std::string chunk;
    if (!c->pending.empty()) {
      chunk = std::move(c->pending.front());
      c->pending.pop_front();
    } else if (state->flooding && !state->closed && state->flooding()) {
      chunk = floodChunk(*c);
    } else {
      break;
    }
    auto [ec, n] = co_await asio::async_write(c->socket, asio::buffer(chunk), kAwait);
    if (ec) {
      drop(state, c);
      break;
    }
  }
  c->writing = false;
}

void enqueue(const std::shared_ptr<ConsoleServer::State>& state, const std::shared_ptr<Client>& c,
             std::string bytes) {
  if (c->gone || bytes.empty()) return;
  c->pending.push_back(std::move(bytes));
  if (!c->writing) asio::co_spawn(platform::loop(), writeLoop(state, c), [](std::exception_ptr) {});
}

// Reads and ignores what the client sends until it goes away.
platform::Task<void> readLoop(std::shared_ptr<ConsoleServer::State> state,
                              std::shared_ptr<Client> c) {
  // The pending read is what notices a client leaving; without it an idle client would stay in the
  // list until a write to it failed.
  std::array<char, 4096> scratch;
  for (;;) {
    auto [ec, n] = co_await c->socket.async_read_some(asio::buffer(scratch), kAwait);
    if (ec || c->gone) break;
  }
  drop(state, c);
}

platform::Task<void> acceptLoop(std::shared_ptr<ConsoleServer::State> state) {
  while (!state->closed) {
    auto [ec, socket] = co_await state->acceptor.async_accept(kAwait);
    if (state->closed) break;
    if (ec) {
      if (ec == asio::error::operation_aborted) break;
      // An accept error that lasts, such as running out of descriptors, would otherwise spin this
      // loop.
      co_await platform::sleep(std::chrono::milliseconds(50));
      continue;
    }
    auto c = std::make_shared<Client>(std::move(socket));
    state->clients.push_back(c);
    enqueue(state, c, state->banner);
    // An empty banner queues nothing and starts no writer, so the flood has to be started here.
    if (!c->writing && state->flooding && state->flooding()) {
      asio::co_spawn(platform::loop(), writeLoop(state, c), [](std::exception_ptr) {});
    }
    asio::co_spawn(platform::loop(), readLoop(state, c), [](std::exception_ptr) {});
  }
}

}  // namespace

ConsoleServer::ConsoleServer(std::string_view address, std::uint16_t port)
    : state_(std::make_shared<State>()) {
  boost::system::error_code ec;
  const auto addr = asio::ip::make_address(address, ec);
  if (ec) throw platform::SocketError("not an address: " + std::string(address));
  const tcp::endpoint endpoint(addr, port);
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before it succeeded, so ec still holds the first failure when
  // the message is made.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw platform::SocketError("cannot listen on " + std::string(address) + ":" +
                                std::to_string(port) + ": " + ec.message());
  }
  // Port 0 is replaced by a real one when binding, so the number is read back from the socket.
  state_->port = acceptor.local_endpoint().port();
}

ConsoleServer::~ConsoleServer() { close(); }

std::uint16_t ConsoleServer::port() const { return state_->port; }

void ConsoleServer::start(std::string banner, std::function<bool()> flooding) {
  state_->banner = std::move(banner);
  state_->flooding = std::move(flooding);
  asio::co_spawn(platform::loop(), acceptLoop(state_), [](std::exception_ptr) {});
}

void ConsoleServer::broadcast(std::string_view bytes) {
  for (const auto& c : std::vector<std::shared_ptr<Client>>(state_->clients.begin(),
                                                            state_->clients.end())) {
    enqueue(state_, c, std::string(bytes));
  }
}

std::size_t ConsoleServer::clients() const { return state_->clients.size(); }

void ConsoleServer::close() {
  if (state_->closed) return;
  state_->closed = true;
  boost::system::error_code ec;
  state_->acceptor.close(ec);
  // Walks a copy of the list, since drop removes the client from the original.
  for (const auto& c : std::vector<std::shared_ptr<Client>>(state_->clients.begin(),
                                                            state_->clients.end())) {
    drop(state_, c);
  }
}

}  // namespace sim
