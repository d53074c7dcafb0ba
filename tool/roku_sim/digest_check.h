// The simulated installer's side of HTTP Digest authentication (RFC 2617,
// with the RFC 2069 form when no qop was offered): issuing challenges with
// fresh nonces, reading an Authorization header and checking its answer.
//
// This is the player's own implementation; it shares no code with the
// installer program's client side, so that each checks the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sim {

// MD5 (RFC 1321) of the bytes as 32 lower-case hex digits.
std::string md5Hex(std::string_view bytes);

// `count` bytes from the secure random source as 2*count lower-case hex digits.
std::string randomHex(std::size_t count);

// The parameters of a "Digest ..." credentials value, keys in lower case.
// None when the scheme is not Digest or the parameter list is malformed.
std::optional<std::map<std::string, std::string>> parseDigestCredentials(std::string_view value);

// The request-digest of RFC 2617 section 3.2.2.1 (algorithm MD5). With an
// empty qop it is the RFC 2069 form MD5(HA1:nonce:HA2).
std::string digestResponse(std::string_view user, std::string_view realm,
                           std::string_view password, std::string_view method,
                           std::string_view uri, std::string_view nonce, std::string_view nc,
                           std::string_view cnonce, std::string_view qop);

struct DigestVerdict {
  bool verified = false;
  // Why the answer was not accepted, e.g. "wrong response" for a wrong
  // password; empty when verified.
  std::string problem;
  // The nonce was one this server issued but it was already used: a fresh
  // challenge should say stale=true.
  bool stale = false;
};

// Issues nonces and checks answers to them. A nonce is good for one answer.
class DigestAuthority {
 public:
  struct Challenge {
    std::string nonce;
    // The WWW-Authenticate value.
    std::string header;
  };

  // A fresh challenge: Digest realm="...", nonce="...", qop="auth" (without
  // qop: the RFC 2069 form), opaque when given, stale=true when asked.
  Challenge issue(std::string_view realm, bool qop, const std::optional<std::string>& opaque,
                  bool stale = false);

  // Accepts answers to a nonce handed out by other means (a challenge header
  // written by hand).
  void remember(const std::string& nonce, bool qop, const std::optional<std::string>& opaque);

  // Checks an Authorization value for a request with `method` and request
  // target `uri`, as user `user` with `password` in `realm`. Uses up the nonce
  // it names, whether the answer was right or not.
  DigestVerdict verify(std::string_view authorization, std::string_view method,
                       std::string_view uri, std::string_view realm, std::string_view user,
                       std::string_view password);

 private:
  struct NonceState {
    bool qop = false;
    std::optional<std::string> opaque;
    bool used = false;
  };
  void keep(const std::string& nonce, NonceState state);

  std::unordered_map<std::string, NonceState> nonces_;
  std::deque<std::string> order_;
};

}  // namespace sim
