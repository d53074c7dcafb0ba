/*
 * Checks the Digest answer and the form body against fixed expected text. Most tests call the
 * internal forms with a given client nonce or boundary suffix, so that whole headers and bodies
 * can be compared byte for byte. The tests of the public overloads, whose random part changes with
 * each call, look instead at what must differ between two calls and what must stay the same. The
 * hash helper is tested on its own as well, so a wrong response can be told from a wrong digest.
 */
#include "roku/player/digest.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "roku/player/digest_internal.h"

namespace roku {
namespace {

using namespace std::string_literals;

struct ChallengeCase {
  const char* name;
  std::string header;
  Challenge expected;
};

// Compares the whole vector, so the order of the pairs, the lower-case keys and the absence of
// duplicates are checked along with the values.
TEST(ParseChallenge, Cases) {
  const std::vector<ChallengeCase> cases = {
      {"typical", R"(Digest realm="rokudev", nonce="1700000000", qop="auth")",
       {{"realm", "rokudev"}, {"nonce", "1700000000"}, {"qop", "auth"}}},
      {"scheme in any case with leading space", "  dIgEsT \t realm=\"r\"", {{"realm", "r"}}},
      {"scheme glued to a key is not a scheme", R"(Digestrealm="x")", {{"digestrealm", "x"}}},
      {"other scheme stays whole", R"(Basic realm="x")", {{"realm", "x"}}},
      {"capital key stored in lower case, later value wins",
       R"(Digest REALM="A", nonce="n", Realm="B")", {{"realm", "B"}, {"nonce", "n"}}},
      {"quoted value keeps commas, spaces and =", R"(Digest nonce="a, b=c d", qop=auth)",
       {{"nonce", "a, b=c d"}, {"qop", "auth"}}},
      {"bare values end at comma or space", "Digest nonce=abc def=1,ghi=2",
       {{"nonce", "abc"}, {"def", "1"}, {"ghi", "2"}}},
      {"key then comma gives empty value", R"(Digest opaque=, realm="r")",
       {{"opaque", ""}, {"realm", "r"}}},
      {"empty quoted value", R"(Digest realm="")", {{"realm", ""}}},
      {"unterminated quote is a bare value", R"(Digest realm="open)", {{"realm", "\"open"}}},
      {"backslash is not an escape", R"(Digest realm="a\"b", nonce=n)",
       {{"realm", "a\\"}, {"nonce", "n"}}},
      {"unknown keys kept", R"(Digest stale=FALSE, algorithm=MD5)",
       {{"stale", "FALSE"}, {"algorithm", "MD5"}}},
      {"scheme alone", "Digest", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseChallenge(c.header), c.expected) << c.name;
  }
}

// The last input is two bytes, the UTF-8 form of one accented letter: the hash works on bytes, not
// on characters.
TEST(Md5, KnownAnswers) {
  EXPECT_EQ(internal::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(internal::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(internal::md5("\xC3\xA9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
}

// RFC 2617 section 3.5: the composition of HA1, HA2 and the response.
TEST(Md5, Rfc2617Example) {
  // Put together by hand from md5, because digestAuthorization always answers for its own fixed
  // user and could not reproduce this example.
  const std::string ha1 = internal::md5("Mufasa:testrealm@host.com:Circle Of Life");
  const std::string ha2 = internal::md5("GET:/dir/index.html");
  EXPECT_EQ(internal::md5(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" +
                          ha2),
            "6629fae49393a05397450978507c4ef1");
}

// The 200 values hold 1600 random bytes. That none of them is below 16 has a chance of
// (15/16)^1600, about e^-103, and a repeated value among 2^64 is nearly as unlikely to be seen, so
// the test does not fail by bad luck.
TEST(RandomHex, SixteenLowerCaseHexDigitsEachTime) {
  std::set<std::string> seen;
  bool sawLeadingZero = false;
  for (int i = 0; i < 200; ++i) {
    const std::string hex = internal::randomHex();
    ASSERT_EQ(hex.size(), 16u) << hex;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    // Steps over the first digit of each byte; that digit is 0 exactly when the byte is below 16.
    for (std::size_t j = 0; j < hex.size(); j += 2) sawLeadingZero |= hex[j] == '0';
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_TRUE(sawLeadingZero);  // bytes below 16 occur and keep their two digits
}

// Expected responses computed independently with md5sum:
//   HA1 = md5("rokudev:rokudev:hunter2") = e5dbdf44c5a43e020ab94d056eed3c71
//   HA2 = md5("POST:/plugin_install")    = 8b52219d02e283551f5285cfca9999b3
TEST(DigestAuthorization, LongFormKnownAnswer) {
  const Challenge challenge = {{"realm", "rokudev"}, {"nonce", "1700000000"}, {"qop", "auth"}};
  EXPECT_EQ(internal::digestAuthorization(challenge, "hunter2", "0a1b2c3d4e5f6789"),
            R"(Digest username="rokudev", realm="rokudev", nonce="1700000000", )"
            R"(uri="/plugin_install", cnonce="0a1b2c3d4e5f6789", nc=00000001, qop=auth, )"
            R"(response="c96fb6477d1e3f8cfbf4ddd5a034d1d9", algorithm=MD5)");
}

// Without a qop the client nonce passed in is neither hashed nor sent. The challenge's SHA-256 has
// no effect: the answer is still made with MD5 and says so.
TEST(DigestAuthorization, ShortFormKnownAnswer) {
  const Challenge challenge = {
      {"realm", "rokudev"}, {"nonce", "1700000000"}, {"opaque", "xyz"}, {"algorithm", "SHA-256"}};
  EXPECT_EQ(internal::digestAuthorization(challenge, "hunter2", "0a1b2c3d4e5f6789"),
            R"(Digest username="rokudev", realm="rokudev", nonce="1700000000", )"
            R"(uri="/plugin_install", response="eebbfdbe29ab11f7b80e3482ef544f69", )"
            R"(opaque="xyz", algorithm=MD5)");
}

// With an empty challenge both fields still appear in the header, as empty quoted strings.
TEST(DigestAuthorization, NoRealmNoNonce) {
  // HA1 = md5("rokudev::pw"); response = md5(HA1 + "::" + HA2).
  EXPECT_EQ(internal::digestAuthorization({}, "pw", "0a1b2c3d4e5f6789"),
            R"(Digest username="rokudev", realm="", nonce="", uri="/plugin_install", )"
            R"(response="f0367b79f5b600aa46508bbae2d50934", algorithm=MD5)");
}

// A nullopt qop leaves the key out of the challenge, while "" puts it in with an empty value; both
// must lead to the short form.
struct QopCase {
  std::optional<std::string> qop;
  bool longForm;
};

TEST(DigestAuthorization, QopDecidesTheForm) {
  // A piece counts only when it is "auth" as a whole and in lower case, with white space around it
  // ignored; "auth-int", "Auth" and "authx" do not.
  const std::vector<QopCase> cases = {
      {"auth", true},          {"auth-int,auth", true}, {" auth-int , auth ", true},
      {"auth,auth-int", true}, {"auth-int", false},     {"Auth", false},
      {"authx", false},        {"", false},             {std::nullopt, false},
  };
  for (const auto& c : cases) {
    Challenge challenge = {{"realm", "rokudev"}, {"nonce", "1700000000"}};
    if (c.qop) challenge.emplace_back("qop", *c.qop);
    const std::string header =
        internal::digestAuthorization(challenge, "hunter2", "0a1b2c3d4e5f6789");
    const std::string label = c.qop ? "qop=" + *c.qop : "no qop";
    // Looks for the three fields as one run, so the long form must have them all, in this order.
    EXPECT_EQ(header.find(R"(cnonce="0a1b2c3d4e5f6789", nc=00000001, qop=auth, )") !=
                  std::string::npos,
              c.longForm)
        << label;
    // The same two responses as in the known-answer tests above. The short one holds here although
    // this challenge has no opaque, because opaque is not hashed.
    EXPECT_NE(header.find(c.longForm ? "c96fb6477d1e3f8cfbf4ddd5a034d1d9"
                                     : "eebbfdbe29ab11f7b80e3482ef544f69"),
              std::string::npos)
        << label;
  }
}

// Absent, empty and with special characters: an absent opaque adds no field, an empty one is still
// sent back, and a comma or space inside it stays within the quotes.
TEST(DigestAuthorization, Opaque) {
  const auto header = [](Challenge c) { return internal::digestAuthorization(c, "p", "00"); };
  EXPECT_EQ(header({{"nonce", "n"}}).find("opaque"), std::string::npos);
  // The text searched for starts with the quote that closes the response, which pins the field's
  // place between response and algorithm.
  EXPECT_NE(header({{"nonce", "n"}, {"opaque", ""}}).find(R"(", opaque="", algorithm=MD5)"),
            std::string::npos);
  EXPECT_NE(header({{"opaque", "a b,c"}}).find(R"(opaque="a b,c")"), std::string::npos);
}

// Both headers answer the same challenge with the same password, so only the client nonce can make
// their responses differ.
TEST(DigestAuthorization, FreshClientNonceEveryHeader) {
  const Challenge challenge = {{"realm", "rokudev"}, {"nonce", "1700000000"}, {"qop", "auth"}};
  const std::string a = digestAuthorization(challenge, "hunter2");
  const std::string b = digestAuthorization(challenge, "hunter2");
  // Cuts from "key=" up to the next comma, so it suits fields that hold no comma and are not last.
  // Searching "nc=" does not stop at "cnonce=", where an "e" stands before the "=".
  const auto field = [](const std::string& header, const std::string& key) {
    const std::size_t start = header.find(key + "=");
    return header.substr(start, header.find(',', start) - start);
  };
  EXPECT_NE(field(a, "cnonce"), field(b, "cnonce"));
  EXPECT_NE(field(a, "response"), field(b, "response"));
  EXPECT_EQ(field(a, "nc"), "nc=00000001");
  EXPECT_EQ(field(b, "nc"), "nc=00000001");
  // The name, "=" and two quotes make 9 characters, and the nonce adds 16.
  EXPECT_EQ(field(a, "cnonce").size(), std::string(R"(cnonce="")").size() + 16);
}

TEST(BuildMultipart, FieldsThenFileByteForByte) {
  // Holds a zero byte, a line end and dashes, all of which must pass through unchanged. The s
  // suffix keeps the zero byte; a plain literal would end there when made into a string.
  const std::string file = "PK\x03\x04\0\xff\r\n--x"s;
  const MultipartBody body = internal::buildMultipart(
      {{"mysubmit", "Replace"}, {"passwd", ""}}, file, "application/octet-stream",
      "0123456789abcdef");
  EXPECT_EQ(body.contentType, "multipart/form-data; boundary=----velvetcast0123456789abcdef");
  // The adjacent literals are joined before the s suffix applies, so the expected text keeps its
  // zero byte too. Each delimiter has six dashes: two of its own and four from the boundary.
  EXPECT_EQ(body.body,
            "------velvetcast0123456789abcdef\r\n"
            "Content-Disposition: form-data; name=\"mysubmit\"\r\n"
            "\r\n"
            "Replace\r\n"
            "------velvetcast0123456789abcdef\r\n"
            "Content-Disposition: form-data; name=\"passwd\"\r\n"
            "\r\n"
            "\r\n"
            "------velvetcast0123456789abcdef\r\n"
            "Content-Disposition: form-data; name=\"archive\"; filename=\"velvetcast.zip\"\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n"
            "PK\x03\x04\0\xff\r\n--x"
            "\r\n------velvetcast0123456789abcdef--\r\n"s);
}

// With an empty file the blank line after the headers is followed at once by the line end that
// opens the closing delimiter.
TEST(BuildMultipart, NoFieldsEmptyFile) {
  const MultipartBody body =
      internal::buildMultipart({}, "", "application/zip", "fedcba9876543210");
  EXPECT_EQ(body.body,
            "------velvetcastfedcba9876543210\r\n"
            "Content-Disposition: form-data; name=\"archive\"; filename=\"velvetcast.zip\"\r\n"
            "Content-Type: application/zip\r\n"
            "\r\n"
            "\r\n------velvetcastfedcba9876543210--\r\n");
}

// The boundary is random here, so it is taken from the content type and then looked for in the
// body, which ties the two together.
TEST(BuildMultipart, FreshBoundaryUsedThroughout) {
  const MultipartBody a = buildMultipart({{"mysubmit", "Install"}}, "PKzip", "application/zip");
  const MultipartBody b = buildMultipart({{"mysubmit", "Install"}}, "PKzip", "application/zip");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(a.contentType.rfind(prefix, 0), 0u);
  const std::string boundary = a.contentType.substr(prefix.size());
  // 14 fixed characters and 16 hex digits. Checked first, so that the search from position 14
  // below covers exactly the random part.
  ASSERT_EQ(boundary.size(), 30u);
  EXPECT_EQ(boundary.rfind("----velvetcast", 0), 0u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 14), std::string::npos);
  EXPECT_EQ(a.body.rfind("--" + boundary + "\r\n", 0), 0u);
  const std::string closing = "\r\n--" + boundary + "--\r\n";
  // Stops the test on a short body, where the subtraction below would wrap round to a huge
  // position.
  ASSERT_GE(a.body.size(), closing.size());
  EXPECT_EQ(a.body.substr(a.body.size() - closing.size()), closing);
  // Two delimiters (field, file) plus the closing one, all with this boundary.
  std::size_t count = 0;
  // Going on from at + 1 counts no delimiter twice, since one character further only five of its
  // six dashes are left.
  for (std::size_t at = a.body.find("--" + boundary); at != std::string::npos;
       at = a.body.find("--" + boundary, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
  // The content type differs only through its boundary, so this shows that each call draws a new
  // one.
  EXPECT_NE(a.contentType, b.contentType);
}

}  // namespace
}  // namespace roku
