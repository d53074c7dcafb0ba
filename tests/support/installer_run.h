// A run of the installer under test for the end-to-end tests, with a state
// folder of its own, so that no run finds the players that an earlier one
// remembered. The folders stay until the test program ends.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/installer_under_test.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace testing_support {

inline ProgramSpec installerRun(std::vector<std::string> args, std::string input = {}) {
  static std::vector<std::unique_ptr<TempDir>> states;
  states.push_back(std::make_unique<TempDir>());
  ProgramSpec spec;
  spec.env = {{"XDG_STATE_HOME", states.back()->path()}};
  spec.program = installerUnderTest();
  spec.args = std::move(args);
  spec.input = std::move(input);
  return spec;
}

}  // namespace testing_support
