// The sweep: when no player answers the SSDP search (a router or access point
// that drops multicast), ask every address of the local /24 networks for its
// device information, and keep those that answer as a Roku player does, one
// address for each player.
//
// sweepTargets() decides which addresses (pure); sweepHosts() asks them.
// Neither fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/interfaces.h"
#include "platform/task.h"

namespace roku {

struct SweepSettings {
  // Each address's whole exchange, from connecting to the end of the reply.
  platform::Duration limit = std::chrono::seconds(1);
  // Requests in flight at once. With 1 s each, a /24 takes at most 4 s.
  std::size_t parallel = 64;
  std::uint16_t ecpPort = 8060;
};

// For each interface that worthSearching() (discovery.h) takes, whose address
// is private (10/8, 172.16/12, 192.168/16) and whose prefix is /24 or
// shorter: the addresses .1 to .254 of the /24 that holds the interface's
// address, leaving out the computer's own addresses. In interface order,
// without repeats. A shorter prefix is still swept as its own /24 only, so
// that a /16 does not turn into 65 000 requests.
std::vector<std::string> sweepTargets(const std::vector<platform::NetworkInterface>& interfaces);

// One address that answered the sweep, and the serial number its device
// information named (empty when none).
struct SweepAnswer {
  std::string host;
  std::string serialNumber;
};

// The hosts of `answers`, given in the order their addresses were asked, one
// for each player: of several addresses that report the same serial number
// (one computer with many addresses) only the first counts; an answer without
// a serial number is a player of its own. Sorted by byte value.
std::vector<std::string> onePerPlayer(const std::vector<SweepAnswer>& answers);

// Asks every target for its device information (probeDevice) with at most
// `parallel` requests in flight, and gives the targets whose reply is a
// device-information document, one for each player (onePerPlayer, in target
// order), sorted by byte value.
platform::Task<std::vector<std::string>> sweepHosts(std::vector<std::string> targets,
                                                    SweepSettings settings = {});

}  // namespace roku
