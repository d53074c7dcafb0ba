/*
 * Computes MD5 and SHA-256 digests, fills buffers with random bytes and compares secrets, through
 * Windows CNG (bcrypt). One-shot digests create, feed and destroy a hash object within one call;
 * the stream holds its own from constructor to destructor, with add calls first and a single
 * finish last. CNG lengths are 32-bit, so longer buffers go in pieces. A failed CNG status ends in
 * a Failure.
 */
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/errors.h"

namespace platform::crypto {
namespace {

// Warnings and errors have the top bit set and so are negative; zero and the positive
// informational codes count as success.
bool succeeded(NTSTATUS status) { return status >= 0; }

// The algorithm's provider, opened on first use and kept for the program's
// life (a provider is costly to open and safe to share between threads).
BCRYPT_ALG_HANDLE provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) return nullptr;
  return handle;
}

// One digest, a piece at a time, since BCryptHashData takes a 32-bit length.
template <std::size_t N>
std::array<std::uint8_t, N> digest(std::string_view bytes, BCRYPT_ALG_HANDLE algorithm,
                                   const char* name) {
  std::array<std::uint8_t, N> out{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A provider that did not open arrives here as null and is reported like a failed create.
  if (algorithm == nullptr ||
      !succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    throw Failure(std::string(name) + " unavailable");
  }
  // Failures are carried in `ok` instead of thrown, so that the hash object is destroyed on every
  // path below.
  bool ok = true;
  constexpr std::size_t kPiece = std::numeric_limits<ULONG>::max();
  // 5000000000 bytes go as 4294967295 and then 705032705. Empty input skips the loop and is
  // finished straight away.
  for (std::size_t at = 0; ok && at < bytes.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, bytes.size() - at);
    ok = succeeded(BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
        static_cast<ULONG>(length), 0));
  }
  // CNG refuses an output length other than the algorithm's digest size, so a wrong N fails here.
  ok = ok && succeeded(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(N), 0));
  BCryptDestroyHash(hash);
  if (!ok) throw Failure(std::string(name) + " unavailable");
  return out;
}

}  // namespace

Md5 md5(std::string_view bytes) {
  // A failed open is kept too: the static stays null and later calls throw without trying again.
  static const BCRYPT_ALG_HANDLE algorithm = provider(BCRYPT_MD5_ALGORITHM);
  return digest<16>(bytes, algorithm, "md5");
}

Sha256 sha256(std::string_view bytes) {
  static const BCRYPT_ALG_HANDLE algorithm = provider(BCRYPT_SHA256_ALGORITHM);
  return digest<32>(bytes, algorithm, "sha256");
}

struct Sha256Stream::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    // Null when the constructor threw before a hash object was made.
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  static const BCRYPT_ALG_HANDLE algorithm = provider(BCRYPT_SHA256_ALGORITHM);
  if (algorithm == nullptr ||
      !succeeded(BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw Failure("sha256 unavailable");
  }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
  constexpr std::size_t kPiece = std::numeric_limits<ULONG>::max();
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, bytes.size() - at);
    if (!succeeded(BCryptHashData(
            state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
            static_cast<ULONG>(length), 0))) {
      // Earlier pieces are already in the hash by now, so after a failure the stream no longer
      // stands for a known input.
      throw Failure("sha256 unavailable");
    }
  }
}

Sha256 Sha256Stream::finish() {
  Sha256 out{};
  // The hash object is created without the reusable flag, so it takes no more data after this.
  if (!succeeded(BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0))) {
    throw Failure("sha256 unavailable");
  }
  return out;
}

void randomBytes(std::span<std::uint8_t> out) {
  constexpr std::size_t kPiece = std::numeric_limits<ULONG>::max();
  for (std::size_t at = 0; at < out.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, out.size() - at);
    // The system-preferred generator is chosen by the flag, which requires the null algorithm
    // handle.
    if (!succeeded(BCryptGenRandom(nullptr, out.data() + at, static_cast<ULONG>(length),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      throw Failure("secure random source failed");
    }
  }
}

// Every byte is looked at whatever the earlier ones were; the compiler may not
// stop early on a difference because the accumulator is volatile.
bool equalSecrets(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Equal bytes give 0 and a set bit is never cleared: 'a' against 'c' leaves 2, whatever
    // follows.
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace platform::crypto
