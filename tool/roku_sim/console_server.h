// The player's debug console: a TCP port that streams text to everyone who
// connects and ignores what they send.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sim {

class ConsoleServer {
 public:
  // Binds and listens at once on the loop; fails with platform::SocketError.
  // Port 0 lets the system choose.
  ConsoleServer(std::string_view address, std::uint16_t port);
  ~ConsoleServer();  // closes
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  std::uint16_t port() const;

  // Begins accepting in the background. Each new client first gets `banner`
  // (nothing when empty). While `flooding` gives true, a client with nothing
  // else queued gets numbered error lines without end, as fast as it reads
  // them; it is asked when a client connects and whenever a client's queue
  // runs empty.
  void start(std::string banner = {}, std::function<bool()> flooding = {});

  // Queues bytes for every connected client.
  void broadcast(std::string_view bytes);

  // Clients connected now.
  std::size_t clients() const;

  // Stops accepting and drops every client at once.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sim
