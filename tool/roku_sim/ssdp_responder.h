// The player's side of SSDP: it joins the SSDP multicast group on one
// interface and hands every datagram to a handler; when the handler gives an
// answer, it goes back by unicast to the sender, from the player's own
// address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class SsdpResponder {
 public:
  struct Options {
    // The interface (by its IPv4 address) on which the group is joined.
    std::string interfaceAddress = "127.0.0.1";
    std::string group = "239.255.255.250";
    std::uint16_t port = 1900;
    // Answers are sent from this address (the player's own).
    std::string replyAddress = "127.0.0.1";
  };

  // Gets the datagram and its sender; gives the datagrams to send back, in
  // order (none for no answer).
  using Handler = std::function<std::vector<std::string>(
      std::string_view datagram, const std::string& fromAddress, std::uint16_t fromPort)>;

  // Binds the group's address and port with address reuse (so that several
  // players in one network share the port), joins the group and starts
  // listening; fails with platform::SocketError.
  SsdpResponder(Options options, Handler handler);
  ~SsdpResponder();  // closes
  SsdpResponder(const SsdpResponder&) = delete;
  SsdpResponder& operator=(const SsdpResponder&) = delete;

  std::uint16_t port() const;
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The answer datagram of a Roku player:
// HTTP/1.1 200 OK, Cache-Control, ST: roku:ecp, Location: http://HOST:PORT/,
// USN: uuid:roku:ecp:SERIAL and, with a MAC, WAKEUP: MAC=MAC;Timeout=10.
std::string ssdpAnswer(std::string_view location, std::string_view serialNumber,
                       std::string_view mac = {});

// `count` datagrams that a flooding player sends after its `answer`: the
// answer again in other spellings of its Location header, junk (bytes that
// are not UTF-8 included), answers whose Location names no http host, and one
// datagram of 60000 bytes; the last is the answer itself.
std::vector<std::string> ssdpFlood(std::string_view answer, std::string_view location, int count);

// True for an M-SEARCH with MAN "ssdp:discover" whose ST asks for Roku's ECP
// ("roku:ecp") or for everything ("ssdp:all").
bool isRokuSearch(std::string_view datagram);

}  // namespace sim
