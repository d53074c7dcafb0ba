// roku_installer: puts the VelvetCast channel on a Roku player.
//
// Chooses one of three paths from the arguments: the help text; the terminal
// dialogue (--cli, --ip or --password); or the installer page in the browser.
// The chosen path's status, 0 or 1, is the exit status.
#include <exception>
#include <string>

#include "platform/secret.h"
#include "platform/terminal.h"
#include "roku_installer/entry.h"
#include "roku_installer/options.h"

int main(int argc, char** argv) {
  cli::Arguments args(argv + 1, argv + argc);
  // A password given on the command line is kept in `args` only, out of
  // other users' process listings from here on.
  cli::hideSecretArguments(argc, argv);
  // It stays there for the whole run: so long, the process is kept out of
  // core dumps and other processes' reach.
  platform::Secret commandLinePassword;
  if (auto given = cli::arg(args, "--password")) {
    commandLinePassword = platform::Secret(std::move(*given));
  }
  try {
    return cli::runMain(args);
  } catch (const std::exception& e) {
    platform::terminal::err(std::string("roku_installer stopped on an unexpected failure: ") +
                            e.what() + "\n");
  } catch (...) {
    platform::terminal::err("roku_installer stopped on an unexpected failure.\n");
  }
  return 1;
}
