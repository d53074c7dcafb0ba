#include "roku_installer/options.h"

#include <algorithm>
#include <iterator>

#include "platform/terminal.h"
#include "roku_installer/terminal_text.h"

namespace cli {

const std::string_view kHelpText =
    "VelvetCast Roku installer\n"
    "\n"
    "  Finds your Roku on the network, sends it the VelvetCast channel and starts it.\n"
    "  Run it with no options and a page opens in your browser that walks you through it.\n"
    "\n"
    "Usage: roku_installer [options]\n"
    "  --cli             ask the questions here in the terminal instead of opening a page\n"
    "  --ip ADDRESS      the Roku's address (skip the search); runs in the terminal\n"
    "  --password TEXT   the developer password you chose on the TV; runs in the terminal\n"
    "  --password-file FILE  the same, read from the first line of a file only you can read\n"
    "  --zip FILE        install this channel file (or folder) instead of downloading the newest release\n"
    "  --no-launch       do not start the channel afterwards\n"
    "  --no-browser      do not open the page (it prints the address to open yourself)\n"
    "  --forget          forget every password and player remembered on this computer\n"
    "  --version         the program's version\n"
    "  --help            this text\n";

const std::string_view kVersionLine = "roku_installer " ROKU_INSTALLER_VERSION "\n";

std::optional<std::string> commandLineFault(const Arguments& args) {
  static constexpr std::string_view kFlags[] = {"--cli",       "--no-launch", "--no-browser",
                                                "--help",      "-h",          "--version",
                                                "--forget"};
  static constexpr std::string_view kValued[] = {"--ip", "--password", "--password-file", "--zip"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (std::find(std::begin(kFlags), std::end(kFlags), word) != std::end(kFlags)) continue;
    if (std::find(std::begin(kValued), std::end(kValued), word) != std::end(kValued)) {
      if (i + 1 == args.size()) return "option '" + std::string(word) + "' needs a value";
      ++i;  // its value, whatever it looks like
      continue;
    }
    const std::string shown = terminalSafe(word);
    if (word.substr(0, 1) == "-") return "unknown option '" + shown + "'";
    return "unexpected argument '" + shown + "'";
  }
  // Two passwords: which one counts is not for the program to guess.
  if (hasFlag(args, "--password") && hasFlag(args, "--password-file")) {
    return "'--password' and '--password-file' cannot be used together";
  }
  return std::nullopt;
}

bool hasFlag(const Arguments& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

std::optional<std::string> arg(const Arguments& args, std::string_view option) {
  const auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

void hideSecretArguments(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--password") continue;
    char* secret = argv[i + 1];
    std::fill(secret, secret + std::char_traits<char>::length(secret), '\0');
  }
}

void waitToClose() {
  if (!platform::terminal::stdinIsTerminal()) return;
  platform::terminal::out("\nPress Enter to close. ");
  (void)platform::terminal::readLine();
}

}  // namespace cli
