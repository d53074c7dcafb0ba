#include "roku_installer/entry.h"

#include "platform/terminal.h"
#include "roku_installer/modes.h"

namespace cli {

int runMain(const Arguments& args) {
  if (hasFlag(args, "--help") || hasFlag(args, "-h")) {
    platform::terminal::out(kHelpText);
    return 0;
  }
  if (hasFlag(args, "--cli") || hasFlag(args, "--ip") || hasFlag(args, "--password")) {
    return runTerminalMode(args);
  }
  return runUi(args);
}

// Until terminal mode exists.
int runTerminalMode(const Arguments&) {
  platform::terminal::err("Terminal mode is not available in this build yet.\n");
  return 1;
}

}  // namespace cli
