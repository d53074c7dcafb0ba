// Further network namespaces for a test that needs more than loopback: each
// peer is a namespace of its own, joined to the test's private network by a
// veth pair, with any addresses on it (nothing leaves these namespaces).
//
// Use only inside the private network (REQUIRE_PRIVATE_NETWORK): the
// namespaces' names live on a tmpfs at /run/netns that only this process's
// mount namespace sees, and they are deleted when the object goes.
//
//   PeerNetworks peers;
//   peers.add({.name = "lan", .here = "10.3.0.1/24", .there = {"10.3.0.2/24"}});
//   ASSERT_TRUE(peers.onlyOurInterfaces());
//   BackgroundProgram sim(peers.command("lan", ROKU_SIM_BIN), {...});
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct Peer {
  std::string name;                // the namespace, also the veth's name here
  std::string here;                // this side's address with its prefix
  std::vector<std::string> there;  // the peer side's addresses with prefixes
};

class PeerNetworks {
 public:
  // Fails the test (ADD_FAILURE) when a step does not work.
  PeerNetworks();
  ~PeerNetworks();
  PeerNetworks(const PeerNetworks&) = delete;
  PeerNetworks& operator=(const PeerNetworks&) = delete;

  // Makes the namespace and the veth pair (here: `name`, there: "eth0"), both
  // up, the peer's loopback too. Gives false when a step failed.
  bool add(const Peer& peer);

  // The program path and arguments that run `program` inside the peer.
  std::string runner() const;
  std::vector<std::string> runnerArgs(const std::string& peer, const std::string& program,
                                      std::vector<std::string> args) const;

  // Runs `body` with this thread in the peer's network namespace: sockets
  // made meanwhile belong to the peer. Gives false when it cannot enter.
  bool inside(const std::string& peer, const std::function<void()>& body) const;

  // Whether this namespace holds loopback and the veths made here, and
  // nothing else.
  bool onlyOurInterfaces() const;

 private:
  std::vector<std::string> names_;
};

// Runs a shell command, its output dropped; gives whether it succeeded.
bool shell(const std::string& command);

}  // namespace testing_support
