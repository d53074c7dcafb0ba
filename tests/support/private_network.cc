/*
 * Moves the process into new network and mount namespaces, sets up loopback there and checks that
 * no other interface exists. The result is kept in two variables of this file, `entered` and
 * `reason`, which the query functions return. useHostsFile() depends on it: it refuses to mount
 * anything until enterPrivateNetwork() has succeeded.
 */
#include "support/private_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace testing_support {
namespace {

// Set after the last check has passed, so a partly made network still counts as not entered.
bool entered = false;
std::string reason = "enterPrivateNetwork() was not called";

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

bool enterPrivateNetwork(std::string* whyNot) {
  auto fail = [&](const std::string& why) {
    reason = why;
    if (whyNot) *whyNot = why;
    return false;
  };
  if (::geteuid() != 0) return fail("not running as root");
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return fail(std::string("unshare failed: ") + std::strerror(errno));
  }
  // A new mount namespace inherits shared propagation; without this, later mounts such as the one
  // over /etc/hosts could spread to the system's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return fail(std::string("cannot make mounts private: ") + std::strerror(errno));
  }
  // Loopback must be up before the route can be added. A fresh namespace has no default route, so
  // multicast needs this one to have somewhere to go.
  if (!sh("ip link set lo up") || !sh("ip link set lo multicast on") ||
      !sh("ip route add 224.0.0.0/4 dev lo src 127.0.0.1")) {
    return fail("cannot set up loopback in the new namespace (is iproute2 installed?)");
  }
  // Nothing may leave: loopback must be the only interface. (Asked of the
  // kernel for this namespace: /sys/class/net shows the namespace that
  // mounted /sys, not this one.)
  struct if_nameindex* interfaces = ::if_nameindex();
  if (!interfaces) return fail(std::string("cannot list interfaces: ") + std::strerror(errno));
  std::string stranger;
  for (auto* i = interfaces; i->if_index != 0; ++i) {
    if (std::string_view(i->if_name) != "lo") stranger = i->if_name;
  }
  ::if_freenameindex(interfaces);
  if (!stranger.empty()) return fail("unexpected interface " + stranger + " in the private namespace");
  entered = true;
  reason.clear();
  return true;
}

bool inPrivateNetwork() { return entered; }

const std::string& privateNetworkUnavailableReason() { return reason; }

void useHostsFile(const std::string& content) {
  // Outside the private mount namespace, the bind below would cover /etc/hosts for the whole
  // system.
  if (!entered) throw std::logic_error("useHostsFile needs the private network");
  char path[] = "/tmp/ri-hosts-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // before the mount.
  std::ofstream(path) << content;
  // A bind mount lays the new file over /etc/hosts and leaves the real one unchanged.
  if (::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    throw std::runtime_error(std::string("cannot bind /etc/hosts: ") + std::strerror(errno));
  }
}

}  // namespace testing_support
