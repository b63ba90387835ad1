/*
 * Compares md5 and sha256 with known digests, from the empty input to a million bytes, and checks
 * that randomBytes fills its buffer differently on each of two calls.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "util/ascii.h"

namespace tarnovid::platform {
namespace {

// The digests are raw bytes, while the expected values are written in hex.
std::string hexOf(const std::string& raw) { return ascii::hex(raw.data(), raw.size()); }

TEST(Crypto, DigestsMatchTheStandardVectors) {
  const std::string million(1000000, 'a');
  struct Case {
    std::string in, md5, sha256;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {million, "7707d6ae4e027c70eea2a935c2296f21",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Eight characters are enough to tell the cases apart without printing a million.
    SCOPED_TRACE(c.in.substr(0, 8));
    EXPECT_EQ(hexOf(md5(c.in)), c.md5);
    EXPECT_EQ(hexOf(sha256(c.in)), c.sha256);
  }
  // A NUL byte is data, not the end of the text.
  EXPECT_NE(md5(std::string("a\0b", 3)), md5("a"));
  // The explicit length 3 keeps the bytes after the NUL; without it both arguments would be "a".
  EXPECT_NE(sha256(std::string("a\0b", 3)), sha256("a"));
}

TEST(Crypto, RandomBytesDiffer) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
  // Were the buffer left untouched, it would still hold its initial zeros.
  EXPECT_NE(std::string(a, a + 32), std::string(32, '\0'));
}

}  // namespace
}  // namespace tarnovid::platform
