// Digests and the secure random source (OpenSSL on Linux, BCrypt on Windows;
// both stay behind this header).
//
// Failures: platform::Failure when the library cannot compute a digest or the
// random source fails; neither happens on a working system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::crypto {

using Md5 = std::array<std::uint8_t, 16>;
using Sha256 = std::array<std::uint8_t, 32>;

// The MD5 digest (RFC 1321) of the bytes.
Md5 md5(std::string_view bytes);

// The SHA-256 digest (FIPS 180-4) of the bytes.
Sha256 sha256(std::string_view bytes);

// A SHA-256 digest taken a piece at a time, for bytes never held whole (a
// download written to a file as it arrives).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added; nothing may be added after.
  Sha256 finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Fills `out` from the cryptographically secure random source.
void randomBytes(std::span<std::uint8_t> out);

// Whether the two texts are equal, in a time that depends on their length
// only, not on where they differ (for secrets).
bool equalSecrets(std::string_view a, std::string_view b);

// The bytes as lower-case hex digits, two for each byte.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace platform::crypto
