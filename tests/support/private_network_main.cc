// main() for test binaries whose tests need a private network: every test
// process enters its own namespace before anything else runs, and gets a
// state folder of its own (XDG_STATE_HOME), so that the players remembered by
// the installs it runs stay out of the user's and other tests' way, and a
// session folder of its own (XDG_RUNTIME_DIR) without a session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/private_network.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  std::string whyNot;
  testing_support::enterPrivateNetwork(&whyNot);
  testing::InitGoogleTest(&argc, argv);
  const testing_support::TempDir state;
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  // The session's own folder (where a running installer says where its page
  // is) and its bus are the test's too: a program under test never finds
  // the user's session bus, nor a test's installer another's.
  const testing_support::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return RUN_ALL_TESTS();
}
