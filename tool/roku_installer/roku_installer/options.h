// The command line: options, the help text, and the pause before a terminal
// window closes.
//
// Arguments are the words after the program's name, unchanged. A flag counts
// when the exact word is anywhere in the list; a valued option takes the word
// right after its first occurrence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

using Arguments = std::vector<std::string>;

extern const std::string_view kHelpText;

// "roku_installer VERSION", the package's version.
extern const std::string_view kVersionLine;

// What is wrong with the command line, worded for "roku_installer: ...":
// the first word that is no option of the program ("unknown option
// '--clii'", "unexpected argument 'foo'"; the word made safe for a
// terminal), or an option that needs a value and is the last word ("option
// '--zip' needs a value"), or both ways of giving the password at once;
// none when every word is understood.
std::optional<std::string> commandLineFault(const Arguments& args);

// Whether the exact word is among the arguments.
bool hasFlag(const Arguments& args, std::string_view word);

// The word after the first occurrence of `option`; none when the option is
// absent or is the last word.
std::optional<std::string> arg(const Arguments& args, std::string_view option);

// The players' addresses that --ip gives, in order: one --ip whose value
// holds no comma gives that value unchanged (spaces kept, empty kept), as
// ever. Otherwise every --ip counts and each value is a list separated by
// commas: each address trimmed, empty ones and repeats left out; a list with
// nothing in it gives the one empty address (which terminal mode refuses).
// No --ip: none.
std::vector<std::string> addresses(const Arguments& args);

// Overwrites, in the process's own argument strings (argv, which other users
// can read in /proc/PID/cmdline and in process listings), the word after
// every "--password" with zero bytes. Call it after the arguments have been
// copied.
void hideSecretArguments(int argc, char** argv);

// When standard input is a terminal: asks the user to press Enter and waits.
void waitToClose();

}  // namespace cli
