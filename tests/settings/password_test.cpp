// The protection of stored passwords and their base64 form.
#include "settings/password.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tarnovid::settings {
namespace {

using testing::TempDir;

TEST(Base64, RfcVectorsRoundTrip) {
  using namespace std::string_literals;
  // In the last row the s suffix keeps the zero byte, where a plain C string would end after two
  // bytes. The four bytes split into ff fe 00, coded "//4A", and 80, coded "gA==".
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xff\xfe\x00\x80"s, "//4AgA=="}};
  for (const auto& [bytes, coded] : cases) {
    EXPECT_EQ(base64Encode(bytes), coded) << coded;
    Result<std::string> back = base64Decode(coded);
    ASSERT_TRUE(back) << coded << ": " << back.error();
    EXPECT_EQ(*back, bytes) << coded;
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndRejectsTheRest) {
  // CR and LF don't count towards the groups of four, even between two padding signs:
  // "Zm9v\r\nYmE=\n" is read as "Zm9v" and "YmE=", giving "foo" and "ba". Other white space is an
  // error, and so is a last group that isn't filled up to four.
  struct Case {
    const char* name;
    const char* text;
    const char* want;  // null: an error
  } cases[] = {
      {"line breaks anywhere", "Zm9v\r\nYmE=\n", "fooba"},
      {"line break inside the padding", "Zg=\n=", "f"},
      {"only line breaks", "\r\n", ""},
      {"missing padding", "Zg", nullptr},
      {"half the padding", "Zg=", nullptr},
      {"padding in the middle", "Zg==Zm8=", nullptr},
      {"too much padding", "Z===", nullptr},
      {"all padding", "====", nullptr},
      {"padding before data", "Zm=v", nullptr},
      {"space", "Zm9v YmFy", nullptr},
      {"tab", "Zm9v\tYmFy", nullptr},
      {"url alphabet", "-_-_", nullptr},
      {"trailing garbage", "Zm9v!", nullptr},
  };
  for (const Case& c : cases) {
    Result<std::string> r = base64Decode(c.text);
    if (c.want) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.want) << c.name;
    } else {
      EXPECT_FALSE(r) << c.name;
    }
  }
}

TEST(Dpapi, RoundTripWithFreshNonceAndPrivateKeyFile) {
  TempDir keys;
  // Multi-byte characters and a control byte show that the password is handled as plain bytes.
  const std::string pass = "parolă-ȘȚ€😀\x01";
  Result<std::string> a = dpapi(DpapiOp::protect, pass, keys.str());
  // The second call finds the key the first one created, so both results open with the same key
  // file although they differ.
  Result<std::string> b = dpapi(DpapiOp::protect, pass, keys.str());
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(*a, *b) << "every protection must use a fresh nonce";
  EXPECT_EQ(a->find(pass), std::string::npos);
  for (const std::string& sealed : {*a, *b}) {
    Result<std::string> plain = dpapi(DpapiOp::unprotect, sealed, keys.str());
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, pass);
  }
  struct stat st {};
  ASSERT_EQ(stat((keys.path() / "password.key").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Only the key file remains: the temporary it was written through is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keys.path()), {}), 1);
}

TEST(Dpapi, EmptyInputNeedsNoKey) {
  TempDir keys;
  // Empty input gives empty output in both directions before a key is needed, so an unset password
  // doesn't create a key file.
  for (DpapiOp op : {DpapiOp::protect, DpapiOp::unprotect}) {
    Result<std::string> r = dpapi(op, "", keys.str());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "");
  }
  EXPECT_FALSE(std::filesystem::exists(keys.path() / "password.key"));
}

TEST(Dpapi, AnyChangedByteOrAnotherKeyFails) {
  TempDir keys, other;
  Result<std::string> sealed = dpapi(DpapiOp::protect, "secret", keys.str());
  ASSERT_TRUE(sealed) << sealed.error();
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    std::string bad = *sealed;
    // Flipping one bit guarantees a changed byte. Going through each position covers every part of
    // the sealed text, whatever its layout.
    bad[i] ^= 0x01;
    Result<std::string> r = dpapi(DpapiOp::unprotect, bad, keys.str());
    ASSERT_FALSE(r) << "byte " << i;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(r.error().rfind("dpapi: ", 0), 0u) << r.error();
  }
  EXPECT_FALSE(dpapi(DpapiOp::unprotect, sealed->substr(0, sealed->size() - 1), keys.str()));
  EXPECT_FALSE(dpapi(DpapiOp::unprotect, "x", keys.str()));

  // No key at all in the other folder, then a key of its own: both fail.
  EXPECT_FALSE(dpapi(DpapiOp::unprotect, *sealed, other.str()));
  ASSERT_TRUE(dpapi(DpapiOp::protect, "mine", other.str()));
  EXPECT_FALSE(dpapi(DpapiOp::unprotect, *sealed, other.str()));
}

TEST(Dpapi, DamagedKeyFileIsAnError) {
  TempDir keys;
  // The temporary stream closes at the end of this statement, so the nine bytes are in the file
  // before dpapi() reads it. A key file of the wrong length makes protect fail instead of sealing
  // with some other key.
  std::ofstream(keys.path() / "password.key") << "too short";
  Result<std::string> r = dpapi(DpapiOp::protect, "secret", keys.str());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("dpapi: ", 0), 0u) << r.error();
}

TEST(Dpapi, ThreadsRacingForTheFirstKeyAgreeOnOne) {
  TempDir keys;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      Result<std::string> r = dpapi(DpapiOp::protect, "p" + std::to_string(i), keys.str());
      // A failed call leaves the element empty. Empty input unprotects to "", so the failure shows
      // up below as a mismatch with "p0", "p1" and so on.
      if (r) sealed[i] = *r;
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    // Had two threads sealed with different keys, the one key left in the file could not open both
    // results.
    Result<std::string> plain = dpapi(DpapiOp::unprotect, sealed[i], keys.str());
    ASSERT_TRUE(plain) << "thread " << i << ": " << plain.error();
    EXPECT_EQ(*plain, "p" + std::to_string(i));
  }
}

}  // namespace
}  // namespace tarnovid::settings
