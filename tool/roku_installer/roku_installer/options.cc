#include "roku_installer/options.h"

#include <algorithm>

#include "platform/terminal.h"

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
    "  --zip FILE        install this channel file instead of downloading the newest release\n"
    "  --no-launch       do not start the channel afterwards\n"
    "  --no-browser      do not open the page (it prints the address to open yourself)\n"
    "  --help            this text\n";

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
