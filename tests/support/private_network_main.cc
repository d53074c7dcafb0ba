// main() for test binaries whose tests need a private network: every test
// process enters its own namespace before anything else runs, and gets a
// state folder of its own (XDG_STATE_HOME), so that the players remembered by
// the installs it runs stay out of the user's and other tests' way.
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
  return RUN_ALL_TESTS();
}
