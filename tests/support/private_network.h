// A private network for a test process: its own network namespace (only a
// loopback interface, with multicast routed on it) and its own mount
// namespace (so /etc/hosts can be replaced for the process and its children).
//
// Call enterPrivateNetwork() at the very start of main(), before any thread
// exists. Everything the process starts afterwards (the simulator, the
// installer, a browser) shares the namespace; nothing it sends leaves it.
#pragma once

#include <string>

namespace testing_support {

// Enters a fresh network and mount namespace and sets up loopback with
// multicast. Gives false, with the reason in *whyNot, when that is not
// possible here (not root, no unshare); the caller then skips its tests.
bool enterPrivateNetwork(std::string* whyNot);

// Whether enterPrivateNetwork() succeeded in this process, and why not.
bool inPrivateNetwork();
const std::string& privateNetworkUnavailableReason();

// Replaces /etc/hosts for this process (and its children) with `content`.
void useHostsFile(const std::string& content);

}  // namespace testing_support

// In a test body: skips when the process has no private network.
#define REQUIRE_PRIVATE_NETWORK()                                                          \
  do {                                                                                     \
    if (!::testing_support::inPrivateNetwork())                                            \
      GTEST_SKIP() << "needs a private network namespace: "                                \
                   << ::testing_support::privateNetworkUnavailableReason();                \
  } while (0)
