/*
 * Turns a player's www-authenticate value into the authorization header that answers it, and lays
 * out the multipart form that carries the package. parseChallenge yields lower-case keys, which
 * digestAuthorization looks up by exact name to build the hashes and the header. The public
 * functions for the header and the form only draw a random part and pass it to their namesakes in
 * internal, where the result depends on the arguments alone and can be tested. buildMultipart is
 * built on multipartFrame, so the held and the unheld form cannot drift apart. Nothing is kept
 * between calls except the two compiled patterns.
 */
#include "roku/player/digest.h"

#include <array>
#include <initializer_list>
#include <unordered_map>

#include <boost/regex.hpp>

#include "platform/bytes.h"
#include "platform/crypto.h"
#include "platform/secret.h"
#include "roku/player/digest_internal.h"

namespace roku {
namespace {

// Goes into both the hashed A1 and the username field; the two must agree for the player to arrive
// at the same response.
constexpr std::string_view kUser = "rokudev";

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the same characters, empty when they are all white space.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The key must be given in lower case, as parseChallenge stores it. Null means absent, which is
// not the same as present and empty; the pointer holds as long as the challenge is not changed.
const std::string* find(const Challenge& challenge, std::string_view key) {
  for (const auto& [k, v] : challenge) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Whether one of the comma-separated pieces of qop, trimmed, is exactly "auth".
bool offersAuth(std::string_view qop) {
  // For "auth-int, auth" the first piece fails, nine characters are dropped, and " auth" matches
  // once trimmed. An empty qop is a single empty piece and gives false.
  while (true) {
    const std::size_t comma = qop.find(',');
    if (trim(qop.substr(0, comma)) == "auth") return true;
    // Must come before the remove_prefix: npos + 1 is 0, so nothing would be dropped and the loop
    // would not end.
    if (comma == std::string_view::npos) return false;
    qop.remove_prefix(comma + 1);
  }
}

void append(platform::Bytes& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out.append(piece);
}

}  // namespace

namespace internal {

std::string md5(std::string_view text) {
  return platform::crypto::hex(platform::crypto::md5(text));
}

std::string randomHex() {
  std::array<std::uint8_t, 8> bytes{};
  platform::crypto::randomBytes(bytes);
  return platform::crypto::hex(bytes);
}

// A missing realm or nonce is hashed and sent as an empty string, so header and hash still agree.
// The method and uri must be those of the request that will carry the header, because HA2 is made
// from them.
std::string digestAuthorization(const Challenge& challenge, std::string_view password,
                                std::string_view cnonce, std::string_view method,
                                std::string_view uri) {
  const std::string* realmValue = find(challenge, "realm");
  const std::string* nonceValue = find(challenge, "nonce");
  const std::string* qopValue = find(challenge, "qop");
  const std::string* opaque = find(challenge, "opaque");
  const std::string realm = realmValue ? *realmValue : std::string();
  const std::string nonce = nonceValue ? *nonceValue : std::string();
  const bool withQop = offersAuth(qopValue ? std::string_view(*qopValue) : std::string_view());
  // The use count of the client nonce, as eight hex digits: 1, since the public overloads draw a
  // new client nonce for each header.
  constexpr std::string_view nc = "00000001";

  // A1 holds the password and HA1 stands for it (it answers any challenge
  // of this realm): neither outlives this call.
  std::string a1;
  platform::WipeOnExit wipeA1(a1);
  // The exact final length, with 2 for the colons: "rokudev:rokudev:hunter2" needs 7 + 7 + 7 + 2 =
  // 23. Without it a growing string could move and leave part of the password in a freed buffer
  // that the wipe does not reach.
  a1.reserve(kUser.size() + realm.size() + password.size() + 2);
  a1.append(kUser).append(":").append(realm).append(":").append(password);
  std::string ha1 = md5(a1);
  platform::WipeOnExit wipeHa1(ha1);
  const std::string ha2 = md5(std::string(method) + ":" + std::string(uri));

  std::string a3;
  platform::WipeOnExit wipeA3(a3);
  // Room for the long form, whose extra parts are nc (8), a colon (1) and ":auth:" (6); the short
  // form needs less. As a3 starts with HA1, it must not move while it grows either.
  a3.reserve(ha1.size() + nonce.size() + 2 + 8 + 1 + cnonce.size() + 6 + ha2.size());
  a3.append(ha1).append(":").append(nonce).append(":");
  // Long form: HA1:nonce:nc:cnonce:auth:HA2. Short form: HA1:nonce:HA2.
  if (withQop) {
    a3.append(nc).append(":").append(cnonce).append(":auth:");
  }
  a3 += ha2;
  const std::string response = md5(a3);

  std::string header = "Digest ";
  header.append("username=\"").append(kUser).append("\"");
  header.append(", realm=\"").append(realm).append("\"");
  header.append(", nonce=\"").append(nonce).append("\"");
  header.append(", uri=\"").append(uri).append("\"");
  // These fields are sent exactly when they were hashed above; the player needs them to repeat the
  // calculation.
  if (withQop) {
    header.append(", cnonce=\"").append(cnonce).append("\"");
    header.append(", nc=").append(nc);
    header.append(", qop=auth");
  }
  header.append(", response=\"").append(response).append("\"");
  // Given back as received, even when empty; it takes no part in the hash.
  if (opaque) header.append(", opaque=\"").append(*opaque).append("\"");
  header.append(", algorithm=MD5");
  return header;
}

MultipartFrame multipartFrame(const FormFields& fields, std::string_view fileContentType,
                              std::string_view boundaryHex) {
  // 14 fixed characters and the suffix. Delimiter lines put two more dashes in front, so in the
  // body they start with six.
  const std::string boundary = "----velvetcast" + std::string(boundaryHex);
  MultipartFrame result;
  std::string& head = result.head;
  for (const auto& [name, value] : fields) {
    // The lone "\r\n" is the blank line that ends the part's headers; the one after the value
    // belongs to the next delimiter.
    append(head, {"--", boundary, "\r\n", "Content-Disposition: form-data; name=\"", name,
                  "\"\r\n", "\r\n", value, "\r\n"});
  }
  append(head, {"--", boundary, "\r\n",
                "Content-Disposition: form-data; name=\"archive\"; filename=\"velvetcast.zip\"\r\n",
                "Content-Type: ", fileContentType, "\r\n", "\r\n"});
  // The leading line end is part of the delimiter and not of the file, so the file's bytes need no
  // line end of their own.
  append(result.tail, {"\r\n--", boundary, "--\r\n"});
  result.contentType = "multipart/form-data; boundary=" + boundary;
  return result;
}

MultipartBody buildMultipart(const FormFields& fields, std::string_view file,
                             std::string_view fileContentType, std::string_view boundaryHex) {
  const MultipartFrame frame = multipartFrame(fields, fileContentType, boundaryHex);
  MultipartBody result;
  platform::Bytes& body = result.body;
  platform::reserveBytes(body, frame.head.size() + file.size() + frame.tail.size());
  body.append(frame.head);
  body.append(file);
  body.append(frame.tail);
  result.contentType = frame.contentType;
  return result;
}

}  // namespace internal

Challenge parseChallenge(std::string_view header) {
  // Anchored at the start and needing white space after the word, so "Digestrealm=" is read as a
  // key.
  static const boost::regex scheme(R"(\A\s*Digest\s+)", boost::regex::perl | boost::regex::icase);
  // Group 2 is a quoted value, group 3 a bare one. A quote that is never closed fails the first
  // choice and falls to the second, which keeps it: realm="open gives "open with its quote.
  static const boost::regex pair(R"re((\w+)=(?:"([^"]*)"|([^,\s]*)))re", boost::regex::perl);

  const char* begin = header.data();
  const char* const end = header.data() + header.size();
  boost::cmatch schemeMatch;
  if (boost::regex_search(begin, end, schemeMatch, scheme)) begin = schemeMatch[0].second;

  Challenge challenge;
  // Maps a key to its index in the challenge; indexes stay good when the vector grows, where
  // pointers would not.
  std::unordered_map<std::string, std::size_t> position;
  for (boost::cregex_iterator it(begin, end, pair), last; it != last; ++it) {
    const boost::cmatch& m = *it;
    std::string key = toLowerAscii(std::string_view(m[1].first, m[1].length()));
    std::string value;
    if (m[2].matched) {
      value = m[2].str();
    } else if (m[3].matched) {
      value = m[3].str();
    }
    // The size before the insertion is the index a new pair will get. With REALM="A", nonce="n",
    // Realm="B", realm gets 0 and nonce 1; the second realm is not fresh, so entry 0 becomes "B"
    // and keeps its place.
    const auto [slot, fresh] = position.try_emplace(key, challenge.size());
    if (fresh) {
      challenge.emplace_back(std::move(key), std::move(value));
    } else {
      challenge[slot->second].second = std::move(value);
    }
  }
  return challenge;
}

std::string digestAuthorization(const Challenge& challenge, std::string_view password) {
  return internal::digestAuthorization(challenge, password, internal::randomHex());
}

std::string digestAuthorization(const Challenge& challenge, std::string_view password,
                                std::string_view method, std::string_view uri) {
  return internal::digestAuthorization(challenge, password, internal::randomHex(), method, uri);
}

MultipartBody buildMultipart(const FormFields& fields, std::string_view file,
                             std::string_view fileContentType) {
  return internal::buildMultipart(fields, file, fileContentType, internal::randomHex());
}

// Each call draws a new boundary, so head, tail and content type must come from the same call.
MultipartFrame multipartFrame(const FormFields& fields, std::string_view fileContentType) {
  return internal::multipartFrame(fields, fileContentType, internal::randomHex());
}

}  // namespace roku
