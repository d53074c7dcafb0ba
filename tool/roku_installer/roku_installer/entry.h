// The dispatch of main(): help, terminal mode or browser mode.
#pragma once

#include "roku_installer/options.h"

namespace cli {

// Runs the path the arguments choose and gives its status, 0 or 1.
int runMain(const Arguments& args);

}  // namespace cli
