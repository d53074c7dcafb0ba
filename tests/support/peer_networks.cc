/*
 * Builds extra network namespaces by running `ip` through the shell, and lets a thread or a child
 * program act inside one. The constructor mounts a tmpfs at /run/netns first, because `ip netns
 * add` puts its name files there and inside() opens them from there. names_ ties the rest
 * together: add() fills it, the destructor deletes what it lists, and onlyOurInterfaces() accepts
 * those names as interfaces.
 */
#include "support/peer_networks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace testing_support {

bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

PeerNetworks::PeerNetworks() {
  std::filesystem::create_directories("/run/netns");
  if (!shell("mount -t tmpfs none /run/netns")) ADD_FAILURE() << "cannot mount /run/netns";
}

PeerNetworks::~PeerNetworks() {
  // The namespaces go before the umount, since their name files are mount points on that tmpfs and
  // would keep it busy.
  for (const auto& name : names_) shell("ip netns del " + name);
  shell("umount /run/netns");
}

bool PeerNetworks::add(const Peer& peer) {
  const std::string& n = peer.name;
  bool ok = shell("ip netns add " + n);
  // Recorded as soon as the namespace exists, so that the destructor deletes it even when a later
  // step fails.
  if (ok) names_.push_back(n);
  ok = ok && shell("ip link add " + n + " type veth peer name eth0 netns " + n) &&
       shell("ip addr add " + peer.here + " dev " + n) && shell("ip link set " + n + " up") &&
       shell("ip -n " + n + " link set lo up") && shell("ip -n " + n + " link set eth0 up");
  for (const auto& address : peer.there) {
    ok = ok && shell("ip -n " + n + " addr add " + address + " dev eth0");
  }
  if (!ok) ADD_FAILURE() << "cannot make the peer network " << n;
  return ok;
}

std::string PeerNetworks::runner() const {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "ip";
}

std::vector<std::string> PeerNetworks::runnerArgs(const std::string& peer,
                                                  const std::string& program,
                                                  std::vector<std::string> args) const {
  // For peer "lan", program "/bin/x" and {"-v"} this gives: netns exec lan /bin/x -v.
  std::vector<std::string> out = {"netns", "exec", peer, program};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

bool PeerNetworks::inside(const std::string& peer, const std::function<void()>& body) const {
  // setns() moves the calling thread alone, so the way back is taken from thread-self and opened
  // before leaving.
  const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int there = ::open(("/run/netns/" + peer).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
  if (entered) {
    body();
    if (::setns(home, CLONE_NEWNET) != 0) std::abort();  // never carry on in the wrong network
  }
  if (home >= 0) ::close(home);
  if (there >= 0) ::close(there);
  return entered;
}

bool PeerNetworks::onlyOurInterfaces() const {
  struct if_nameindex* interfaces = ::if_nameindex();
  if (!interfaces) return false;
  bool ok = true;
  // The kernel's list ends with an entry whose index is 0.
  for (auto* i = interfaces; i->if_index != 0; ++i) {
    const std::string name = i->if_name;
    if (name != "lo" && std::find(names_.begin(), names_.end(), name) == names_.end()) ok = false;
  }
  ::if_freenameindex(interfaces);
  return ok;
}

}  // namespace testing_support
