// The terminal: standard output and error, line input, echo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::terminal {

// Writes text as it is (no line feed added) and flushes.
void out(std::string_view text);
void err(std::string_view text);

// Reads one line from standard input, without its line end (LF, or CR LF).
// Blocks. Gives none at end of input when nothing was read.
std::optional<std::string> readLine();

// Whether standard input is a terminal.
bool stdinIsTerminal();

// Whether standard output is a terminal (not a pipe or a file).
bool stdoutIsTerminal();

// Switches the echo of typed characters on standard input on or off; gives
// false when that failed (standard input is not a terminal, for example).
// While the echo is off, an interrupt (Ctrl+C, SIGINT), SIGTERM, SIGHUP or
// SIGQUIT first puts the terminal's settings back as they were, then ends the
// program with that signal's default action, so that the exit status still
// names the signal and the shell is not left without echo.
bool setEcho(bool on);

// Whether the terminal's character set (the locale's, from LC_ALL, LC_CTYPE
// or LANG) is UTF-8. When it is not, text that came from the network is
// written as printable ASCII only.
bool charsetIsUtf8();

}  // namespace platform::terminal
