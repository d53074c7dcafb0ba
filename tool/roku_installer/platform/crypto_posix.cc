/*
 * Computes MD5 and SHA-256 digests, fills buffers with random bytes and compares secrets, through
 * OpenSSL's libcrypto. The one-shot digests share one template, while the stream keeps an OpenSSL
 * context that its constructor starts, add feeds and one finish closes. A digest or random call
 * that fails becomes a Failure.
 */
#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/errors.h"

namespace platform::crypto {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(std::string_view bytes, const EVP_MD* kind, const char* name) {
  std::array<std::uint8_t, N> out{};
  unsigned int size = 0;
  // The length OpenSSL reports must equal N, which ties the array to `kind`: 16 bytes for MD5, 32
  // for SHA-256.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, kind, nullptr) != 1 ||
      size != N) {
    throw Failure(std::string(name) + " unavailable");
  }
  return out;
}

}  // namespace

Md5 md5(std::string_view bytes) { return digest<16>(bytes, EVP_md5(), "md5"); }

Sha256 sha256(std::string_view bytes) { return digest<32>(bytes, EVP_sha256(), "sha256"); }

struct Sha256Stream::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Also runs when the stream's constructor throws, since state_ is built by then; freeing a null
  // context does nothing.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw Failure("sha256 unavailable");
  }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
    throw Failure("sha256 unavailable");
  }
}

Sha256 Sha256Stream::finish() {
  Sha256 out{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context, out.data(), &size) != 1 || size != out.size()) {
    throw Failure("sha256 unavailable");
  }
  return out;
}

void randomBytes(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw Failure("secure random source failed");
  }
}

bool equalSecrets(std::string_view a, std::string_view b) {
  // Lengths go first because CRYPTO_memcmp reads a.size() bytes from both sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::crypto
