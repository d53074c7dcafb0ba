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
bool setEcho(bool on);

}  // namespace platform::terminal
