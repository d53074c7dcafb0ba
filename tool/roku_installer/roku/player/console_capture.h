// Picking the lines about errors out of the player's debug console text.
#pragma once

#include <string>
#include <string_view>

namespace roku {

// The console lines that mention errors and failures (or, when none does, the
// last 8 lines), joined with "\n".
std::string consoleErrors(std::string_view text);

}  // namespace roku
