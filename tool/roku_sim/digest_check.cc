/*
 * Issues HTTP Digest challenges and checks the answers to them. A nonce enters the table through
 * issue or remember, together with the qop and opaque it was offered with, and must be there
 * before verify can accept an answer naming it. verify parses the header, finds that entry, marks
 * it used and recomputes the digest from the caller's values, with the header supplying only
 * nonce, nc, cnonce and qop. keep changes the table and the queue of insertion order together, so
 * that the oldest nonces can be dropped.
 */
#include "roku_sim/digest_check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/crypto.h"

namespace sim {
namespace {

// Upper limit on remembered nonces. An answer to one that was dropped is reported as unknown, not
// as stale.
constexpr std::size_t kNonceMemory = 4096;

// The sizes must be compared first, since this form of std::equal reads as many characters from b
// as a has.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// RFC 7230 tchar.
bool isTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // The slash is not a token character, so a path such as /plugin_install is accepted only as a
  // quoted value.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Escapes quotes and backslashes, so a"b is written as "a\"b"; parseDigestCredentials undoes
// exactly this.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
  return platform::crypto::hex(platform::crypto::md5(bytes));
}

std::string randomHex(std::size_t count) {
  std::vector<std::uint8_t> raw(count);
  platform::crypto::randomBytes(raw);
  return platform::crypto::hex(raw);
}

std::optional<std::map<std::string, std::string>> parseDigestCredentials(std::string_view value) {
  std::size_t i = 0;
  const std::size_t n = value.size();
  const auto skipSpace = [&] {
    while (i < n && isSpace(value[i])) ++i;
  };
  skipSpace();
  const std::size_t schemeStart = i;
  while (i < n && isTokenChar(value[i])) ++i;
  // The whole leading token must be the scheme: in Digestusername="a" the token is Digestusername,
  // which is refused.
  if (!iequals(value.substr(schemeStart, i - schemeStart), "digest")) return std::nullopt;
  if (i >= n || !isSpace(value[i])) return std::nullopt;

  std::map<std::string, std::string> params;
  // True from the end of a parameter until the next comma. Two parameters without a comma between
  // them are refused, while doubled, leading and trailing commas do no harm.
  bool expectSeparator = false;
  for (;;) {
    skipSpace();
    if (i >= n) break;
    if (value[i] == ',') {
      ++i;
      expectSeparator = false;
      continue;
    }
    if (expectSeparator) return std::nullopt;
    const std::size_t keyStart = i;
    while (i < n && isTokenChar(value[i])) ++i;
    if (i == keyStart) return std::nullopt;
    std::string key(value.substr(keyStart, i - keyStart));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    skipSpace();
    if (i >= n || value[i] != '=') return std::nullopt;
    ++i;
    skipSpace();
    std::string val;
    if (i < n && value[i] == '"') {
      ++i;
      // Tells a value ended by its quote from one cut off by the end of the input.
      bool closed = false;
      while (i < n) {
        const char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so x\"y reads as x"y; with nothing after
        // it the value is malformed.
        if (c == '\\') {
          if (i >= n) return std::nullopt;
          val += value[i++];
        } else {
          val += c;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      const std::size_t valStart = i;
      while (i < n && isTokenChar(value[i])) ++i;
      if (i == valStart) return std::nullopt;
      val = std::string(value.substr(valStart, i - valStart));
    }
    // emplace does not overwrite, so a repeated name fails here. Names are already in lower case,
    // which makes Username and username the same parameter.
    if (!params.emplace(std::move(key), std::move(val)).second) return std::nullopt;
    expectSeparator = true;
  }
  if (params.empty()) return std::nullopt;
  return params;
}

std::string digestResponse(std::string_view user, std::string_view realm,
                           std::string_view password, std::string_view method,
                           std::string_view uri, std::string_view nonce, std::string_view nc,
                           std::string_view cnonce, std::string_view qop) {
  // Puts a colon between parts and keeps empty ones, so an empty password still leaves its colon
  // in the hashed text.
  const auto join = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (auto p : parts) {
      if (!first) out += ':';
      out += p;
      first = false;
    }
    return out;
  };
  const std::string ha1 = md5Hex(join({user, realm, password}));
  const std::string ha2 = md5Hex(join({method, uri}));
  if (qop.empty()) return md5Hex(join({ha1, nonce, ha2}));
  return md5Hex(join({ha1, nonce, nc, cnonce, qop, ha2}));
}

DigestAuthority::Challenge DigestAuthority::issue(std::string_view realm, bool qop,
                                                  const std::optional<std::string>& opaque,
                                                  bool stale) {
  Challenge c;
  c.nonce = randomHex(16);
  c.header = "Digest realm=" + quoted(realm) + ", nonce=" + quoted(c.nonce);
  if (qop) c.header += ", qop=\"auth\"";
  if (opaque) c.header += ", opaque=" + quoted(*opaque);
  if (stale) c.header += ", stale=true";
  // Stored with the terms of the offer, because verify demands a qop and an opaque according to
  // what this challenge held.
  keep(c.nonce, NonceState{qop, opaque, false});
  return c;
}

// Remembering a nonce again replaces its state, which makes it usable for one more answer.
void DigestAuthority::remember(const std::string& nonce, bool qop,
                               const std::optional<std::string>& opaque) {
  keep(nonce, NonceState{qop, opaque, false});
}

void DigestAuthority::keep(const std::string& nonce, NonceState state) {
  // Only a new nonce joins the queue. A second entry for the same one would later erase it from
  // the table ahead of its turn.
  if (nonces_.insert_or_assign(nonce, std::move(state)).second) order_.push_back(nonce);
  // Adding the 4097th distinct nonce drops the first, from the table and the queue alike.
  while (order_.size() > kNonceMemory) {
    nonces_.erase(order_.front());
    order_.pop_front();
  }
}

DigestVerdict DigestAuthority::verify(std::string_view authorization, std::string_view method,
                                      std::string_view uri, std::string_view realm,
                                      std::string_view user, std::string_view password) {
  const auto fail = [](std::string problem, bool stale = false) {
    return DigestVerdict{false, std::move(problem), stale};
  };
  const auto creds = parseDigestCredentials(authorization);
  if (!creds) return fail("not digest credentials");
  const auto get = [&](const char* key) -> std::optional<std::string> {
    auto it = creds->find(key);
    if (it == creds->end()) return std::nullopt;
    return it->second;
  };
  for (const char* key : {"username", "realm", "nonce", "uri", "response"}) {
    if (!get(key)) return fail(std::string("missing ") + key);
  }
  const std::string nonce = *get("nonce");
  auto it = nonces_.find(nonce);
  if (it == nonces_.end()) return fail("unknown nonce");
  // Tested before the user and the digest, so a repeated answer is reported as stale even if its
  // password is wrong.
  if (it->second.used) return fail("nonce already used", true);
  // Marked before the remaining checks, so an answer that fails any of them has used up the nonce
  // as well.
  it->second.used = true;
  const NonceState state = it->second;

  if (*get("username") != user) return fail("wrong user");
  if (*get("realm") != realm) return fail("wrong realm");
  if (*get("uri") != uri) return fail("uri does not match the request");
  // A missing algorithm counts as MD5. The name is compared without regard to case, and variants
  // such as MD5-sess are refused.
  if (auto alg = get("algorithm"); alg && !iequals(*alg, "MD5")) {
    return fail("unsupported algorithm");
  }
  // Needed only when the challenge carried an opaque; one sent without being offered is ignored.
  if (state.opaque && get("opaque") != state.opaque) return fail("opaque not returned");

  // These stay empty when no qop was offered, which makes digestResponse take its short form.
  std::string qop, nc, cnonce;
  if (state.qop) {
    const auto q = get("qop");
    if (!q) return fail("qop missing");
    if (*q != "auth") return fail("unsupported qop");
    const auto ncValue = get("nc");
    const auto cnonceValue = get("cnonce");
    if (!ncValue || !cnonceValue) return fail("nc or cnonce missing");
    if (ncValue->size() != 8 || !std::all_of(ncValue->begin(), ncValue->end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        })) {
      return fail("malformed nc");
    }
    if (cnonceValue->empty()) return fail("empty cnonce");
    qop = *q;
    nc = *ncValue;
    cnonce = *cnonceValue;
  } else if (get("qop")) {
    return fail("qop not offered");
  }
  const std::string expected =
      digestResponse(user, realm, password, method, uri, nonce, nc, cnonce, qop);
  // Compared exactly, so the right digest in capital letters is refused.
  if (*get("response") != expected) return fail("wrong response");
  return DigestVerdict{true, {}, false};
}

}  // namespace sim
