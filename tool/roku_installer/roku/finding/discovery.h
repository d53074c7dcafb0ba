// SSDP discovery of Roku players ("roku:ecp").
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.h"
#include "platform/task.h"

namespace roku {

// At most this many distinct hosts come from one search; later answers are
// ignored, so a flood of answers cannot make a scan open hundreds of
// connections.
constexpr std::size_t kMaxDiscoveredHosts = 64;

// Sends the search twice, half the wait apart, listens for the whole wait and
// gives the addresses that answered, without repeats, sorted by byte value:
// an answer counts only for the address it came from (ssdpAnswerHost).
// Never fails.
//
// The search goes out from a socket bound to the wildcard address (which the
// system sends on the interface of its routes) and, at the same moments,
// from one socket bound to each address that searchAddresses() picks, with
// that address as its multicast interface: the player may sit behind an
// interface that the routes do not choose (a VPN, Docker or a second network
// card). When the wildcard socket cannot be opened, the result is empty at
// once; an interface socket that cannot be opened is left out.
platform::Task<std::vector<std::string>> discoverHosts(
    platform::Duration wait = std::chrono::seconds(3));

// Whether an interface is worth a search of its own: up, multicast-capable,
// neither loopback nor point-to-point.
bool worthSearching(const platform::NetworkInterface& interface);

// The addresses of the interfaces worth a search of their own, in list
// order, without repeats.
std::vector<std::string> searchAddresses(const std::vector<platform::NetworkInterface>& interfaces);

// The host of an SSDP answer's LOCATION header, or none.
std::optional<std::string> parseSsdpHost(std::string_view answer);

// The host an SSDP answer that came from the address `source` stands for:
// the host its LOCATION header names when that is `source` itself (as text),
// else none. A player names its own address, so an answer naming another
// address or a host name counts for nothing: one computer cannot make the
// search list hosts that never answered.
std::optional<std::string> ssdpAnswerHost(std::string_view answer, std::string_view source);

}  // namespace roku
