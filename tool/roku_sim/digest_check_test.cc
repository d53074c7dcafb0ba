// The simulator's own Digest implementation: known answers, the credentials
// reader, and the checks a real installer makes on an answer.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "roku_sim/digest_check.h"

namespace sim {
namespace {

TEST(Md5Hex, MatchesTheRfc1321TestSuite) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // The length is given because the first byte is zero and would otherwise end the string. Only
  // the size of the digest is checked.
  EXPECT_EQ(md5Hex(std::string("\0\xff", 2)).size(), 32u);
}

TEST(RandomHex, IsLowerCaseHexOfTheAskedLengthAndFresh) {
  // A repeated value would be stored once, so fewer than 50 entries at the end means that two
  // draws were equal.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto h = randomHex(16);
    ASSERT_EQ(h.size(), 32u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(DigestResponse, KnownAnswers) {
  // RFC 2617 section 3.5.
  EXPECT_EQ(digestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                           "/dir/index.html", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001",
                           "0a4f113b", "auth"),
            "6629fae49393a05397450978507c4ef1");
  // Worked out by hand with md5sum: HA1 = MD5("rokudev:rokudev:1234") =
  // 3cc10805e9e55209eeda5877096fc111, HA2 = MD5("POST:/plugin_install") =
  // 8b52219d02e283551f5285cfca9999b3.
  const std::string nonce = "5f1a0b2c3d4e5f60718293a4b5c6d7e8";
  // Hashes HA1, nonce, nc, cnonce, qop and HA2 joined by colons. The last expectation keeps the
  // same user, password and nonce and empties the other three, so it differs only in the form
  // used.
  EXPECT_EQ(digestResponse("rokudev", "rokudev", "1234", "POST", "/plugin_install", nonce,
                           "00000001", "0a4f113b9c2d7e10", "auth"),
            "a0544dfae1c65fc56618a1ca5b2ef453");
  // RFC 2069: MD5(HA1:nonce:HA2).
  EXPECT_EQ(digestResponse("rokudev", "rokudev", "1234", "POST", "/plugin_install", nonce, "", "",
                           ""),
            "13d36816acdd5bcac363d9c885033a56");
}

// One input covers several rules at once: a scheme in mixed case, a key with a capital, a comma
// and an escaped quote inside quotes, a comma without a space after it, and spaces around bare
// values.
TEST(ParseDigestCredentials, ReadsQuotedAndBareValues) {
  const auto p = parseDigestCredentials(
      R"(dIgEsT Username="rokudev", realm="a, b=c", nonce="x\"y",uri="/plugin_install",)"
      R"(  nc=00000001 , qop=auth, response="0123")");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->at("username"), "rokudev");
  EXPECT_EQ(p->at("realm"), "a, b=c");
  EXPECT_EQ(p->at("nonce"), "x\"y");
  EXPECT_EQ(p->at("uri"), "/plugin_install");
  EXPECT_EQ(p->at("nc"), "00000001");
  EXPECT_EQ(p->at("qop"), "auth");
  EXPECT_EQ(p->at("response"), "0123");
}

TEST(ParseDigestCredentials, RefusesWhatIsNotDigestOrMalformed) {
  // The values fail at different points of the reader: another scheme, no space after the scheme,
  // an empty list, a scheme run together with a name, a name without "=", no value after it, an
  // unclosed quote, a missing comma, a repeated name and an empty name.
  for (const char* value : {
           "Basic cm9rdWRldjoxMjM0",
           "Digest",
           "Digest ",
           "Digestusername=\"a\"",
           "Digest username",
           "Digest username=",
           "Digest username=\"a",
           "Digest username=\"a\" realm=\"b\"",
           "Digest username=\"a\", username=\"b\"",
           "Digest =\"a\"",
       }) {
    EXPECT_FALSE(parseDigestCredentials(value)) << value;
  }
}

// Builds the answer a correct client gives to `nonce`; `change` may spoil it.
struct Answer {
  std::string user = "rokudev";
  std::string realm = "rokudev";
  std::string password = "1234";
  std::string uri = "/plugin_install";
  // Left empty here; a test fills it in from a challenge or with a remembered value before calling
  // header().
  std::string nonce;
  std::string nc = "00000001";
  std::string cnonce = "0a4f113b9c2d7e10";
  // Clearing this does two things: header() leaves out cnonce, nc and qop, and the digest takes
  // the RFC 2069 form.
  std::string qop = "auth";
  std::optional<std::string> opaque;
  std::optional<std::string> algorithm = "MD5";
  // Set by a case that needs a digest other than the one its fields would give.
  std::optional<std::string> response;  // computed when unset

  // Works from the fields as they are at the call, so a change made earlier is also part of the
  // digest. Values are put between quotes without escaping, so they must not contain quotes or
  // backslashes.
  std::string header() const {
    const std::string r = response.value_or(
        digestResponse(user, realm, password, "POST", uri, nonce, nc, cnonce, qop));
    std::string h = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" +
                    nonce + "\", uri=\"" + uri + "\"";
    if (!qop.empty()) h += ", cnonce=\"" + cnonce + "\", nc=" + nc + ", qop=" + qop;
    h += ", response=\"" + r + "\"";
    if (opaque) h += ", opaque=\"" + *opaque + "\"";
    if (algorithm) h += ", algorithm=" + *algorithm;
    return h;
  }
};

TEST(DigestAuthority, ChallengeHasAFreshNonceAndTheAskedParts) {
  DigestAuthority authority;
  const auto a = authority.issue("rokudev", true, std::nullopt);
  const auto b = authority.issue("rokudev", true, std::nullopt);
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_EQ(a.header, "Digest realm=\"rokudev\", nonce=\"" + a.nonce + "\", qop=\"auth\"");
  const auto c = authority.issue("rokudev", false, std::string("op"), true);
  // Pins the order of the optional parts as well as their text: with qop off, opaque follows the
  // nonce directly and stale comes last.
  EXPECT_EQ(c.header, "Digest realm=\"rokudev\", nonce=\"" + c.nonce + "\", opaque=\"op\", stale=true");
}

TEST(DigestAuthority, ChecksEveryPartOfTheAnswer) {
  struct Case {
    const char* name;
    bool qopOffered;
    std::optional<std::string> opaque;
    // Runs after the nonce is filled in, so it can compute a digest over the real nonce, as the
    // case with capitals does.
    std::function<void(Answer&)> change;
    bool verified;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"right answer", true, std::nullopt, [](Answer&) {}, true, ""},
      {"rfc 2069 form without qop", false, std::nullopt, [](Answer& a) { a.qop.clear(); }, true, ""},
      {"no algorithm named", true, std::nullopt, [](Answer& a) { a.algorithm.reset(); }, true, ""},
      {"opaque returned", true, "xyz", [](Answer& a) { a.opaque = "xyz"; }, true, ""},
      {"wrong password", true, std::nullopt, [](Answer& a) { a.password = "4321"; }, false,
       "wrong response"},
      {"wrong password, rfc 2069", false, std::nullopt,
       [](Answer& a) {
         // Without this the answer would carry a qop that was not offered, and verify would stop
         // there before reaching the digest.
         a.qop.clear();
         a.password = "12345";
       },
       false, "wrong response"},
      {"response in capitals", true, std::nullopt,
       [](Answer& a) {
         std::string r = digestResponse(a.user, a.realm, a.password, "POST", a.uri, a.nonce, a.nc,
                                        a.cnonce, a.qop);
         // Raises only the letters a to f, so the digest has the same value but another spelling.
         for (auto& ch : r) ch = static_cast<char>(std::toupper(ch));
         a.response = r;
       },
       false, "wrong response"},
      {"other user", true, std::nullopt, [](Answer& a) { a.user = "admin"; }, false, "wrong user"},
      {"other realm", true, std::nullopt, [](Answer& a) { a.realm = "roku"; }, false, "wrong realm"},
      {"other uri", true, std::nullopt, [](Answer& a) { a.uri = "/plugin_package"; }, false,
       "uri does not match the request"},
      {"unknown nonce", true, std::nullopt, [](Answer& a) { a.nonce = "feedfeed"; }, false,
       "unknown nonce"},
      {"qop left out", true, std::nullopt, [](Answer& a) { a.qop.clear(); }, false, "qop missing"},
      {"qop not offered", false, std::nullopt, [](Answer&) {}, false, "qop not offered"},
      {"auth-int", true, std::nullopt, [](Answer& a) { a.qop = "auth-int"; }, false,
       "unsupported qop"},
      {"short nc", true, std::nullopt, [](Answer& a) { a.nc = "1"; }, false, "malformed nc"},
      {"other algorithm", true, std::nullopt, [](Answer& a) { a.algorithm = "SHA-256"; }, false,
       "unsupported algorithm"},
      {"opaque not returned", true, "xyz", [](Answer&) {}, false, "opaque not returned"},
  };
  for (const auto& c : cases) {
    // A new authority for each case keeps nonces used by one case out of the next.
    DigestAuthority authority;
    Answer a;
    // Only the nonce is taken from the challenge. An offered opaque is not copied into the answer,
    // so a case that should pass has to set it itself.
    a.nonce = authority.issue("rokudev", c.qopOffered, c.opaque).nonce;
    c.change(a);
    // The expected side stays fixed while the answer varies. An answer for another user or realm
    // carries a digest that agrees with its own fields, so it is the name check that refuses it.
    const auto v =
        authority.verify(a.header(), "POST", "/plugin_install", "rokudev", "rokudev", "1234");
    EXPECT_EQ(v.verified, c.verified) << c.name;
    // The exact text is compared, so rewording a problem in verify means changing the table too.
    EXPECT_EQ(v.problem, c.problem) << c.name;
  }
}

TEST(DigestAuthority, ANonceIsGoodForOneAnswerOnly) {
  DigestAuthority authority;
  Answer a;
  a.nonce = authority.issue("rokudev", true, std::nullopt).nonce;
  EXPECT_TRUE(authority.verify(a.header(), "POST", "/plugin_install", "rokudev", "rokudev", "1234")
                  .verified);
  // No field has changed, so header() builds the same text again, and the only difference is that
  // the nonce is now used.
  const auto again =
      authority.verify(a.header(), "POST", "/plugin_install", "rokudev", "rokudev", "1234");
  EXPECT_FALSE(again.verified);
  EXPECT_TRUE(again.stale);

  // A wrong answer uses the nonce up too.
  Answer b;
  b.nonce = authority.issue("rokudev", true, std::nullopt).nonce;
  b.password = "bad";
  EXPECT_FALSE(authority.verify(b.header(), "POST", "/plugin_install", "rokudev", "rokudev", "1234")
                   .verified);
  // With the password now right, the spent nonce is the only reason left for a refusal, which the
  // expected problem text confirms.
  b.password = "1234";
  EXPECT_EQ(authority.verify(b.header(), "POST", "/plugin_install", "rokudev", "rokudev", "1234")
                .problem,
            "nonce already used");
}

TEST(DigestAuthority, AcceptsAnswersToARememberedNonce) {
  DigestAuthority authority;
  // Registered without qop, so the answer must clear its qop; otherwise it fails with "qop not
  // offered".
  authority.remember("handwritten", false, std::nullopt);
  Answer a;
  a.nonce = "handwritten";
  a.qop.clear();
  EXPECT_TRUE(authority.verify(a.header(), "POST", "/plugin_install", "rokudev", "rokudev", "1234")
                  .verified);
}

}  // namespace
}  // namespace sim
