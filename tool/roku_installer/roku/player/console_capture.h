// Picking the lines about errors out of the player's debug console text.
#pragma once

#include <string>
#include <string_view>

namespace roku {

// The console's error blocks (or, when there is none, its last 8 lines),
// joined with "\n", each line trimmed, a line given once, at most the last 12.
// A block starts at a line that mentions an error or a failure (and is not
// a "Note:"); the lines right after it that begin with "---" or white space
// belong to it: the player prints an error's cause there.
std::string consoleErrors(std::string_view text);

}  // namespace roku
