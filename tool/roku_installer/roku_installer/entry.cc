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

}  // namespace cli
