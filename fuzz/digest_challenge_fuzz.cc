// The player's www-authenticate value: parseChallenge, then the Digest answer
// built from what it gave. The input is the header value; bytes after a NUL
// (which no header value holds) are the password.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "roku/player/digest.h"
#include "roku/player/digest_internal.h"

namespace {

// Accepts just the lower-case form of an MD5 digest, 32 hex digits; a digest written with A to F
// is refused.
bool isHex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Gives the value of the first entry with this exact key, or null when there is none, so an absent
// key can be told from an empty value. The pointer leads into the challenge and is good only as
// long as that lives.
const std::string* find(const roku::Challenge& challenge, std::string_view key) {
  for (const auto& [k, v] : challenge) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Cuts the list at commas, trims each piece and wants an exact match, case included. With
// "auth-int, auth" the first piece fails and the second, trimmed, matches; "auth-int" alone gives
// false.
bool offersAuth(std::string_view qop) {
  for (;;) {
    const std::size_t comma = qop.find(',');
    std::string_view piece = qop.substr(0, comma);
    while (!piece.empty() && fuzz::isSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && fuzz::isSpace(piece.back())) piece.remove_suffix(1);
    if (piece == "auth") return true;
    if (comma == std::string_view::npos) return false;
    qop.remove_prefix(comma + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  // Without a NUL, find gives npos and the whole input is the header.
  const std::string_view header = input.substr(0, nul);
  // A NUL as the last byte gives an empty password, which is a different case from no NUL at all.
  const std::string password =
      nul == std::string_view::npos ? std::string("secret") : std::string(input.substr(nul + 1));

  const roku::Challenge challenge = roku::parseChallenge(header);
  std::set<std::string> keys;
  for (const auto& [key, value] : challenge) {
    FUZZ_CHECK(!key.empty(), header);
    for (char c : key) {
      FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_', key);
    }
    // find stops at the first match, so a key held twice would hide its second value from the
    // checks below.
    FUZZ_CHECK(keys.insert(key).second, "duplicate key " + key);
    FUZZ_CHECK(value.size() <= header.size(), value);
  }

  // A fixed client nonce lets the response be computed a second time here and come out the same.
  constexpr std::string_view cnonce = "0123456789abcdef";
  const std::string answer = roku::internal::digestAuthorization(challenge, password, cnonce);
  FUZZ_CHECK(answer.starts_with("Digest username=\"rokudev\", realm=\""), answer);
  FUZZ_CHECK(answer.ends_with(", algorithm=MD5"), answer);

  // The response, worked out again from the challenge (RFC 2617, or RFC 2069
  // without qop=auth).
  const std::string* realm = find(challenge, "realm");
  const std::string* nonce = find(challenge, "nonce");
  const std::string* qop = find(challenge, "qop");
  using roku::internal::md5;
  // A realm or nonce the challenge lacks is hashed as an empty string; the colons around it stay.
  const std::string ha1 = md5("rokudev:" + (realm ? *realm : "") + ":" + password);
  const std::string ha2 = md5("POST:/plugin_install");
  const bool withQop = qop && offersAuth(*qop);
  // With qop the hashed text is ha1:nonce:00000001:cnonce:auth:ha2, without it just ha1:nonce:ha2.
  const std::string expected =
      md5(ha1 + ":" + (nonce ? *nonce : "") + ":" +
          (withQop ? "00000001:" + std::string(cnonce) + ":auth:" : std::string()) + ha2);
  // The closing quote is part of the search, so a longer value that merely begins with the
  // expected digest does not pass.
  FUZZ_CHECK(answer.find(", response=\"" + expected + "\"") != std::string::npos, answer);

  // While no value holds a double quote, the answer reads back as it was meant.
  bool quoteFree = true;
  // A quote inside a realm or nonce could end the quoted string early when the answer is parsed
  // again, so such inputs skip the round trip.
  for (const auto& [key, value] : challenge) {
    if (value.find('"') != std::string::npos) quoteFree = false;
  }
  if (quoteFree) {
    const roku::Challenge back = roku::parseChallenge(answer);
    const std::string* user = find(back, "username");
    const std::string* uri = find(back, "uri");
    const std::string* response = find(back, "response");
    FUZZ_CHECK(user && *user == "rokudev", answer);
    FUZZ_CHECK(uri && *uri == "/plugin_install", answer);
    FUZZ_CHECK(response && isHex32(*response) && *response == expected, answer);
    const std::string* backRealm = find(back, "realm");
    const std::string* backNonce = find(back, "nonce");
    FUZZ_CHECK(backRealm && *backRealm == (realm ? *realm : ""), answer);
    FUZZ_CHECK(backNonce && *backNonce == (nonce ? *nonce : ""), answer);
    // The answer names a qop exactly when "auth" was offered; a challenge with only "auth-int"
    // must get an answer without one.
    FUZZ_CHECK((find(back, "qop") != nullptr) == withQop, answer);
  }

  // The public form with its random client nonce.
  const std::string randomAnswer = roku::digestAuthorization(challenge, password);
  // The nonce differs from call to call, so there is no fixed response to compare with and only
  // the scheme is checked.
  FUZZ_CHECK(randomAnswer.starts_with("Digest "), randomAnswer);
  return 0;
}
