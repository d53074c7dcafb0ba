/*
 * Checks the one-shot sha256 and md5 against known digests, compared as the lower-case text from
 * hex.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The test vectors of FIPS 180-2 and RFC 1321.
TEST(Crypto, DigestsMatchThePublishedVectors) {
  EXPECT_EQ(platform::crypto::hex(platform::crypto::sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::crypto::hex(platform::crypto::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own;
  // "abc" fits in one.
  EXPECT_EQ(platform::crypto::hex(platform::crypto::sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(platform::crypto::hex(platform::crypto::md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
