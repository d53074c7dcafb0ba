// The installer's access token.
#pragma once

#include <string>

namespace ui::internal {

// 16 bytes from the system's cryptographically secure random source, each
// written as two lower-case hex digits: 32 characters from 0-9 and a-f.
std::string newToken();

}  // namespace ui::internal
