// The two front ends that main() hands over to. Each takes the argument list
// and gives the process status, 0 or 1.
#pragma once

#include "roku_installer/options.h"

namespace cli {

// The install as a question-and-answer dialogue in the terminal.
int runTerminalMode(const Arguments& args);

// The install through the installer page in the user's browser.
int runBrowserMode(const Arguments& args);

}  // namespace cli
