/*
 * Checks that scanInt reads a decimal integer after leading blanks and at most one sign, ignoring
 * whatever follows the digits.
 */
#include "app/query.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnovid::app {
namespace {

TEST(ScanInt, Cases) {
  struct Case {
    const char* in;
    std::int64_t want;
  };
  // Zero also means failure: no digits where the number should start, or a value past either
  // 64-bit limit, which is not clamped. "0x10" gives 0 because reading stops at the x.
  const Case cases[] = {
      {"", 0},
      {"7", 7},
      {"1x", 1},
      {" 2", 2},
      {"\t\n 4", 4},
      {"+3", 3},
      {"-5", -5},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"--1", 0},
      {"x1", 0},
      {"0x10", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(scanInt(c.in), c.want) << "input \"" << c.in << "\"";
}

}  // namespace
}  // namespace tarnovid::app
