#include "roku_installer/entry.h"

#include "platform/terminal.h"
#include "roku_installer/modes.h"

namespace cli {

int runMain(const Arguments& args) {
  if (hasFlag(args, "--help") || hasFlag(args, "-h")) {
    platform::terminal::out(kHelpText);
    return 0;
  }
  if (hasFlag(args, "--version")) {
    platform::terminal::out(kVersionLine);
    return 0;
  }
  // A mistyped option does nothing but say so, as the GNU programs do; it
  // never opens the browser in the user's face.
  if (const auto fault = commandLineFault(args)) {
    platform::terminal::err("roku_installer: " + *fault + "\nTry 'roku_installer --help'.\n");
    return 2;
  }
  if (hasFlag(args, "--forget")) return forgetRemembered();
  if (hasFlag(args, "--cli") || hasFlag(args, "--ip") || hasFlag(args, "--password") ||
      hasFlag(args, "--password-file") || hasFlag(args, "--json")) {
    return runTerminalMode(args);
  }
  return runUi(args);
}

}  // namespace cli
