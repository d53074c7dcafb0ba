/*
 * Answers each question about the command line by scanning the same unchanged word list again;
 * nothing is parsed once and kept. commandLineFault() and addresses() walk from left to right and
 * step over the value of a valued option, so a value that looks like an option is not taken for
 * one. hasFlag() and arg() instead match an exact word at any position, even where it is another
 * option's value. hideSecretArguments() works on the raw argv strings rather than on the copied
 * list.
 */
#include "roku_installer/options.h"

#include <algorithm>
#include <iterator>

#include "platform/terminal.h"
#include "roku_installer/terminal_text.h"

namespace cli {
namespace {

// A text of nothing but white space needs its own return: `first` is npos then, and substr() from
// there would throw. For " a " first and last are both 1, which gives a length of 1.
std::string_view trimmedSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The options that take the next word as their value.
constexpr std::string_view kValued[] = {"--ip", "--password", "--password-file", "--zip"};

bool takesValue(std::string_view word) {
  return std::find(std::begin(kValued), std::end(kValued), word) != std::end(kValued);
}

}  // namespace

const std::string_view kHelpText =
    "VelvetCast Roku installer\n"
    "\n"
    "  Finds your Roku on the network, sends it the VelvetCast channel and starts it.\n"
    "  Run it with no options and a page opens in your browser that walks you through it.\n"
    "\n"
    "Usage: roku_installer [options]\n"
    "  --cli             ask the questions here in the terminal instead of opening a page\n"
    "  --ip ADDRESS      the Roku's address (skip the search); runs in the terminal\n"
    "                    several Rokus: give it again, or a list like 192.168.1.40,192.168.1.41\n"
    "  --password TEXT   the developer password you chose on the TV; runs in the terminal\n"
    "  --password-file FILE  the same, read from the first line of a file only you can read\n"
    "  --zip FILE        install this channel file (or folder) instead of downloading the newest release\n"
    "  --no-launch       do not start the channel afterwards\n"
    "  --no-browser      do not open the page (it prints the address to open yourself)\n"
    "  --json            for scripts: standard output holds only one JSON document, written\n"
    "                    at the end; the questions and lines go to standard error. Keys:\n"
    "                    package {name, version}, players [{host, serial, label, outcome,\n"
    "                    message, details}], outcome being installed, identical, refused,\n"
    "                    failed or skipped; runs in the terminal\n"
    "  --forget          forget every password and player remembered on this computer\n"
    "  --version         the program's version\n"
    "  --help            this text\n";

const std::string_view kVersionLine = "roku_installer " ROKU_INSTALLER_VERSION "\n";

// Stops at the first word it cannot place, so a later fault stays unmentioned. The check for two
// passwords runs only after every word has been understood.
std::optional<std::string> commandLineFault(const Arguments& args) {
  static constexpr std::string_view kFlags[] = {"--cli",  "--no-launch", "--no-browser",
                                                "--json", "--forget",    "--help",
                                                "-h",     "--version"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (std::find(std::begin(kFlags), std::end(kFlags), word) != std::end(kFlags)) continue;
    if (takesValue(word)) {
      // The word equals an entry of kValued here, so it can be shown without terminalSafe().
      if (i + 1 == args.size()) return "option '" + std::string(word) + "' needs a value";
      ++i;  // its value, whatever it looks like
      continue;
    }
    // This word is free text from the command line and may hold control bytes that a terminal
    // would act on.
    const std::string shown = terminalSafe(word);
    // substr(0, 1) also works on an empty word, which is then reported as unexpected argument ''.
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
  // The order matters: std::next() may only be applied once `it` is known not to be the end.
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

std::vector<std::string> addresses(const Arguments& args) {
  std::vector<std::string> values;
  // The last word can have no value after it, so a trailing "--ip" adds nothing. Writing i + 1 on
  // the left also keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (!takesValue(args[i])) continue;
    if (args[i] == "--ip") values.push_back(args[i + 1]);
    // In {"--password", "--ip", "--ip", "a"} this steps over the first "--ip", which is the
    // password, and leaves "a" as the one address.
    ++i;  // the value, whatever it looks like
  }
  if (values.size() == 1 && values.front().find(',') == std::string::npos) return values;
  std::vector<std::string> out;
  for (const std::string& value : values) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = value.find(',', start);
      // Without a further comma, comma - start is larger than what remains and substr() cuts it to
      // the rest. " a , b ," gives "a", "b" and an empty piece, which is dropped.
      const std::string piece(
          trimmedSpace(std::string_view(value).substr(start, comma - start)));
      if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end()) {
        out.push_back(piece);
      }
      if (comma == std::string::npos) break;
      // After a trailing comma `start` equals the value's size; substr() still allows that and
      // gives an empty piece, and the next search ends the loop.
      start = comma + 1;
    }
  }
  // Keeps "--ip with nothing in it" apart from no --ip at all, which gives an empty vector.
  if (out.empty() && !values.empty()) out.emplace_back();
  return out;
}

void hideSecretArguments(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) != "--password") continue;
    char* secret = argv[i + 1];
    // The length is measured before the first byte is overwritten, and the terminating zero stays
    // in place. From then on argv shows this word as an empty string.
    std::fill(secret, secret + std::char_traits<char>::length(secret), '\0');
  }
}

void waitToClose() {
  // With input from a pipe or a file nobody can press Enter, so it neither prompts nor reads.
  if (!platform::terminal::stdinIsTerminal()) return;
  platform::terminal::out("\nPress Enter to close. ");
  (void)platform::terminal::readLine();
}

}  // namespace cli
