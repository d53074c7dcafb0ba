// main() for test binaries whose tests need a private network: every test
// process enters its own namespace before anything else runs.
#include <gtest/gtest.h>

#include "support/private_network.h"

int main(int argc, char** argv) {
  std::string whyNot;
  testing_support::enterPrivateNetwork(&whyNot);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
