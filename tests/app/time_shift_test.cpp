/*
 * Runs shift() over a table of UTC texts and offsets: calendar borders carry over, fractions round
 * down, and a text that is no time, or whose result cannot be held, comes back unchanged.
 */
#include "app/time_shift.h"

#include <gtest/gtest.h>

namespace tarnovid::app {
namespace {

TEST(Shift, MovesIsapiTexts) {
  using std::chrono::hours;
  struct Case {
    const char* name;
    const char* in;
    Nanos d;
    const char* want;
  };
  // For example, -900'000'000'000 ns is -900 s, taking 07:08:09 to 06:53:09. A signed 64-bit count
  // of nanoseconds from 1970 ends on 11 April 2262, so 48 hours after 10 April does not fit.
  const Case cases[] = {
      {"back across the year", "2024-01-01T00:30:00Z", hours(-1), "2023-12-31T23:30:00Z"},
      {"forward across the year", "2023-12-31T23:30:00Z", hours(2), "2024-01-01T01:30:00Z"},
      {"into a leap day", "2024-02-28T23:00:00Z", hours(1), "2024-02-29T00:00:00Z"},
      {"minus a quarter hour", "2024-03-05T07:08:09Z", Nanos(-900'000'000'000LL),
       "2024-03-05T06:53:09Z"},
      {"plus 1.5 hours", "2024-03-05T07:08:09Z", Nanos(5'400'000'000'000LL),
       "2024-03-05T08:38:09Z"},
      {"a part of a second back drops into the earlier second", "2024-03-05T07:08:09Z", Nanos(-1),
       "2024-03-05T07:08:08Z"},
      {"zero", "2024-03-05T07:08:09Z", Nanos(0), "2024-03-05T07:08:09Z"},
      {"not a time", "ieri la 7", hours(2), "ieri la 7"},
      {"empty", "", hours(2), ""},
      {"beyond the span", "2262-04-10T00:00:00Z", hours(48), "2262-04-10T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(shift(c.in, c.d), c.want) << c.name;
}

}  // namespace
}  // namespace tarnovid::app
