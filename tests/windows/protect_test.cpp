// Password protection with DPAPI.
#include "platform/protect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win_support.h"

namespace tarnovid::platform {
namespace {

TEST(WinProtect, RoundTrip) {
  for (const std::string& plain :
       {std::string("parola123"), std::string("\xc8\x9b\xc4\x83 \xe2\x82\xac\xf0\x9f\x98\x80"),
        std::string("x"), std::string("a\0b", 3), std::string(10000, 'p')}) {
    auto sealed = protect(plain, "");
    ASSERT_TRUE(sealed) << sealed.error();
    // Wine's DPAPI keeps the data readable inside the blob; Windows encrypts it.
    if (!testing::underWine()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto back = unprotect(*sealed, "ignored");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, plain);
  }
  // Protecting twice gives two different blobs that both open.
  auto one = protect("same", ""), two = protect("same", "");
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
}

TEST(WinProtect, DamagedBlobsFail) {
  auto sealed = protect("parola123", "");
  ASSERT_TRUE(sealed);
  const std::string& s = *sealed;
  std::vector<std::string> damaged = {s.substr(0, s.size() - 1), s.substr(0, 20),
                                      std::string("not a blob")};
  // Windows checks the blob's signature over all of it; Wine's DPAPI checks only its
  // framing, so changed bytes inside pass there.
  if (!testing::underWine()) {
    for (std::size_t at : {std::size_t(0), s.size() / 2, s.size() - 1}) {
      damaged.push_back(s);
      damaged.back()[at] ^= 0x01;
    }
  }
  for (const std::string& bad : damaged) {
    auto r = unprotect(bad, "");
    EXPECT_FALSE(r) << bad.size() << " bytes";
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

}  // namespace
}  // namespace tarnovid::platform
