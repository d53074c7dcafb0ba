// The two front ends that main() hands over to. Each takes the argument list,
// writes its own failure texts and gives the exit status, 0 or 1.
#pragma once

#include "roku_installer/options.h"

namespace cli {

// The question-and-answer install in the terminal (--cli, --ip, --password, --password-file,
// --json).
int runTerminalMode(const Arguments& args);

// --forget: removes the passwords kept in the keyring and the remembered
// players, and says how many of each.
int forgetRemembered();

// Browser mode: serves the installer page on 127.0.0.1, opens it in the
// desktop browser and waits until the installer has finished.
int runUi(const Arguments& args);

}  // namespace cli
