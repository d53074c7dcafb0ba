// The player's answer to SSDP searches: it joins the SSDP multicast group on
// one interface and answers every M-SEARCH for "roku:ecp" (or "ssdp:all")
// with a unicast datagram that names its ECP address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sim {

class SsdpResponder {
 public:
  struct Options {
    std::string interfaceAddress = "127.0.0.1";
    std::string group = "239.255.255.250";
    std::uint16_t port = 1900;
    // What the answer names: http://ecpAddress:ecpPort/ and uuid:roku:ecp:serial.
    std::string ecpAddress;
    std::uint16_t ecpPort = 8060;
    std::string serialNumber;
  };

  // Binds the group's port with address reuse (so that several players share
  // it), joins the group and starts answering; fails with
  // platform::SocketError.
  explicit SsdpResponder(Options options);
  ~SsdpResponder();  // closes
  SsdpResponder(const SsdpResponder&) = delete;
  SsdpResponder& operator=(const SsdpResponder&) = delete;

  // Searches answered so far.
  int answered() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The answer datagram.
std::string ssdpAnswer(std::string_view ecpAddress, std::uint16_t ecpPort,
                       std::string_view serialNumber);

// True for an M-SEARCH datagram whose ST asks for Roku's ECP (or everything).
bool isRokuSearch(std::string_view datagram);

}  // namespace sim
