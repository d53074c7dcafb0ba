/*
 * Makes a fresh random token on each call and keeps no copy of it.
 */
#include "ui/access_token.h"

#include <array>
#include <cstdint>

#include "platform/crypto.h"

namespace ui::internal {

std::string newToken() {
  std::array<std::uint8_t, 16> bytes{};
  platform::crypto::randomBytes(bytes);
  return platform::crypto::hex(bytes);
}

}  // namespace ui::internal
