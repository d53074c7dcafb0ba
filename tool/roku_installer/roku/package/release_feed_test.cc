/*
 * Tables of named cases hold three steps of getting a release to their rules: pickRokuAsset
 * choosing an asset from a feed's JSON, matchesRelease holding bytes against the published digest
 * and size, and looksLikeZip judging how bytes begin. The inputs are literal text, so a row can be
 * read and changed by itself. JSON of an unexpected shape must give no asset, or an asset without
 * the unusable detail, while text that is not JSON must raise platform::FormatError. The
 * comparison and printing functions ahead of the tests let gtest compare a ReleaseAsset and show
 * it when a row fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "roku/package/release_download.h"

namespace roku {

// Stands in namespace roku, not in the unnamed one below, because gtest and std::optional find it
// through the namespace of ReleaseAsset. An absent digest or size equals only another absent one,
// so a row that expects none fails when a value is given.
bool operator==(const ReleaseAsset& a, const ReleaseAsset& b) {
  return a.name == b.name && a.tag == b.tag && a.url == b.url && a.sha256 == b.sha256 &&
         a.size == b.size;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReleaseAsset.
// Absent values are put in words, since reading an empty size with *a.size would be undefined.
void PrintTo(const ReleaseAsset& a, std::ostream* os) {
  *os << "{" << a.name << ", " << a.tag << ", " << a.url << ", "
      << a.sha256.value_or("no digest") << ", "
      << (a.size ? std::to_string(*a.size) : "no size") << "}";
}

namespace {

struct FeedCase {
  const char* name;
  std::string feed;
  // Empty when the feed is valid JSON but offers nothing to pick; a row cannot express an
  // exception, which the next test covers.
  std::optional<ReleaseAsset> expected;
};

const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The same 64 digits as kDigest. The row that feeds this one expects kDigest back, so the two must
// be changed together.
const std::string kDigestInCapitals =
    "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

// An unusable digest or size costs the asset only that detail: the asset is still picked, with
// std::nullopt in its place.
TEST(PickRokuAsset, Feeds) {
  // Rows with a digest close the raw string, splice the digits in and open it again. The faulty
  // digests each break one rule: two kDigest make 128 hex digits, the right length for sha512, so
  // only the algorithm is at odds; substr(1) leaves 63 of 64 digits; adding "g" restores the
  // length of 64 but with a letter outside hex.
  const std::vector<FeedCase> cases = {
      {"draft passed over",
       R"([{"tag_name":"v3","draft":true,"assets":[{"name":"a-roku.zip","browser_download_url":"https://h/3"}]},
           {"tag_name":"v2","draft":false,"assets":[{"name":"a-roku.zip","browser_download_url":"https://h/2"}]}])",
       ReleaseAsset{"a-roku.zip", "v2", "https://h/2"}},
      {"draft other than true does not skip",
       R"([{"tag_name":"v3","draft":"true","assets":[{"name":"a-roku.zip","browser_download_url":"u"}]}])",
       ReleaseAsset{"a-roku.zip", "v3", "u"}},
      {"first matching asset of the release",
       R"([{"tag_name":"v1","assets":[{"name":"app-roku.txt","browser_download_url":"t"},
           {"name":"app-roku.zip","browser_download_url":"z"},
           {"name":"other-roku.zip","browser_download_url":"o"}]}])",
       ReleaseAsset{"app-roku.zip", "v1", "z"}},
      {"first release in feed order, not the highest tag",
       R"([{"tag_name":"v1","assets":[{"name":"x-roku.zip","browser_download_url":"1"}]},
           {"tag_name":"v9","assets":[{"name":"x-roku.zip","browser_download_url":"9"}]}])",
       ReleaseAsset{"x-roku.zip", "v1", "1"}},
      {"suffix compared with case",
       R"([{"tag_name":"v1","assets":[{"name":"APP-ROKU.ZIP"},{"name":"roku.zip"},
           {"name":"-roku.zip","browser_download_url":"m"}]}])",
       ReleaseAsset{"-roku.zip", "v1", "m"}},
      {"releases without usable assets passed over",
       R"([{"tag_name":"a"},{"tag_name":"b","assets":null},{"tag_name":"c","assets":{"name":"x-roku.zip"}},
           {"tag_name":"d","assets":[1,"x-roku.zip",null,{"name":5},{"url":"x-roku.zip"}]},
           {"tag_name":"e","assets":[{"name":"e-roku.zip","browser_download_url":"E"}]}])",
       ReleaseAsset{"e-roku.zip", "e", "E"}},
      {"elements that are not objects skipped",
       R"([1,"x",null,[],{"tag_name":"t","assets":[{"name":"k-roku.zip","browser_download_url":"K"}]}])",
       ReleaseAsset{"k-roku.zip", "t", "K"}},
      {"missing tag and url become null",
       R"([{"assets":[{"name":"a-roku.zip"}]}])", ReleaseAsset{"a-roku.zip", "null", "null"}},
      {"null tag and url become null",
       R"([{"tag_name":null,"assets":[{"name":"a-roku.zip","browser_download_url":null}]}])",
       ReleaseAsset{"a-roku.zip", "null", "null"}},
      {"other values in their JSON form",
       R"([{"tag_name":7,"assets":[{"name":"a-roku.zip","browser_download_url":{"u":[true]}}]}])",
       ReleaseAsset{"a-roku.zip", "7", R"({"u":[true]})"}},
      {"a repeated key keeps its last value",
       R"([{"tag_name":"old","tag_name":"new","assets":[{"name":"a-roku.zip","browser_download_url":"u"}]}])",
       ReleaseAsset{"a-roku.zip", "new", "u"}},
      {"the release's digest and size",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u","size":300000,
           "digest":"sha256:)" + kDigest + R"("}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", kDigest, 300000}},
      {"a digest in capitals is kept in small letters",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u",
           "digest":"sha256:)" + kDigestInCapitals + R"("}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", kDigest, std::nullopt}},
      {"a digest of another algorithm, and a negative size",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u","size":-1,
           "digest":"sha512:)" + kDigest + kDigest + R"("}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", std::nullopt, std::nullopt}},
      {"a digest one digit short, and a size as text",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u","size":"300000",
           "digest":"sha256:)" + kDigest.substr(1) + R"("}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", std::nullopt, std::nullopt}},
      {"a digest with a letter that is not hex, and a fractional size",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u","size":1.5,
           "digest":"sha256:)" + kDigest.substr(1) + "g" + R"("}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", std::nullopt, std::nullopt}},
      {"a digest of null",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u","digest":null}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", std::nullopt, std::nullopt}},
      {"a digest that is a number",
       R"([{"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u","digest":5}]}])",
       ReleaseAsset{"a-roku.zip", "v1", "u", std::nullopt, std::nullopt}},
      {"no matching asset", R"([{"tag_name":"v1","assets":[{"name":"app.zip"}]}])", std::nullopt},
      {"empty feed", "[]", std::nullopt},
      {"top level object",
       R"({"tag_name":"v1","assets":[{"name":"a-roku.zip","browser_download_url":"u"}]})",
       std::nullopt},
      {"top level string", R"("a-roku.zip")", std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares two optionals, so a missing asset and a wrong one both fail here. EXPECT lets the
    // remaining rows run, and the name tells which one failed.
    EXPECT_EQ(pickRokuAsset(c.feed), c.expected) << c.name;
  }
}

// Empty text is an error here, whereas "[]" in the table above is a valid feed with no asset. "[]
// trailing" shows that a complete value at the start is not enough: the whole text must be JSON.
TEST(PickRokuAsset, TextThatIsNotJsonIsAFormatError) {
  for (const std::string feed : {"", "<html>Not Found</html>", "[{\"tag_name\":\"v1\"", "[1,]",
                                 "[] trailing"}) {
    EXPECT_THROW(pickRokuAsset(feed), platform::FormatError) << feed;
  }
  // EXPECT_THROW does not hand over the exception, so the message is checked with a catch of its
  // own.
  try {
    pickRokuAsset("[1,");
    // Reached only when nothing was thrown; without it the test would pass in that case.
    FAIL();
  } catch (const platform::FormatError& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

TEST(MatchesRelease, WhatTheReleasePublishesMustHold) {
  struct Case {
    const char* what;
    // What the release publishes; an empty value puts no condition on the bytes.
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    std::string bytes;
    bool matches;
  };
  // kDigest is the SHA-256 of no bytes at all; kAbc of "abc".
  const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Each failing row has one cause. In "another size" the digest is right for "abc", but 4 is not
  // its length of 3, so a correct digest does not make up for a wrong size. In "another digest" no
  // size is given, so the digest alone must refuse the bytes.
  const std::vector<Case> cases = {
      {.what = "nothing published", .sha256 = {}, .size = {}, .bytes = "abc", .matches = true},
      {.what = "digest and size", .sha256 = kAbc, .size = 3, .bytes = "abc", .matches = true},
      {.what = "another digest", .sha256 = kDigest, .size = {}, .bytes = "abc", .matches = false},
      {.what = "another size", .sha256 = kAbc, .size = 4, .bytes = "abc", .matches = false},
      {.what = "only the size", .sha256 = {}, .size = 0, .bytes = "", .matches = true},
  };
  for (const Case& c : cases) {
    // Name, tag and address are the same for all rows, leaving digest and size as the only
    // published values that vary.
    const ReleaseAsset asset{"a-roku.zip", "v1", "u", c.sha256, c.size};
    EXPECT_EQ(matchesRelease(asset, c.bytes), c.matches) << c.what;
  }
}

TEST(LooksLikeZip, Cases) {
  using namespace std::string_literals;
  // The rows fix the rule at five or more bytes that begin with capital "PK": four bytes fail even
  // with a full zip signature, and "PKxyz" passes, so what follows the two letters does not count.
  // The s suffix keeps the zero bytes in "PK\0\0\0"; as a plain C string it would end after "PK"
  // and be two bytes long.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"PK\x03\x04"s, false},
      {"PK\x03\x04\x14"s, true},
      {"PK\0\0\0"s, true},
      {"PKxyz", true},
      {"", false},
      {"P", false},
      {"pk\x03\x04\x14"s, false},
      {"KP\x03\x04\x14"s, false},
      {"<!DOCTYPE html><html></html>", false},
  };
  for (const auto& [bytes, expected] : cases) {
    // The length is printed too, because control and zero bytes may not show in the text.
    EXPECT_EQ(looksLikeZip(bytes), expected) << bytes.size() << " bytes: " << bytes;
  }
}

}  // namespace
}  // namespace roku
