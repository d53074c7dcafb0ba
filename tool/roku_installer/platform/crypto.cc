#include "platform/crypto.h"

// The parts that need no system library; digests, random bytes and the
// comparison of secrets are in crypto_posix.cc (OpenSSL) and
// crypto_windows.cc (BCrypt).

namespace platform::crypto {

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace platform::crypto
