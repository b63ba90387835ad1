#include "util/wall_time.h"

#include <gtest/gtest.h>

namespace tarnovid {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

TEST(WallTime, ReadsAndWritesIsapiTime) {
  const auto t = parseIsapiTime("2024-03-05T07:08:09Z");
  ASSERT_TRUE(t);
  // 2024-03-05 is day 19787 after 1970-01-01; no zone is applied to the fields.
  EXPECT_EQ(t->time_since_epoch(),
            hours(19787 * 24) + hours(7) + std::chrono::minutes(8) + seconds(9));
  EXPECT_EQ(isapiTime(*t), "2024-03-05T07:08:09Z");
  EXPECT_EQ(isapiTime(*parseIsapiTime("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
  // A fraction is dropped when written, not rounded up to the next second.
  EXPECT_EQ(isapiTime(*t + Nanos(999'999'999)), "2024-03-05T07:08:09Z");
  EXPECT_EQ(isapiTime(WallTime{} - Nanos(1)), "1969-12-31T23:59:59Z");
}

// The first and last days of the span are partial: their midnights lie outside it, so
// computing the fields through the day's start overflowed (caught by the sanitizer
// build). Every time on them must read and write back unchanged.
TEST(WallTime, WritesTheEdgesOfTheSpan) {
  struct Case {
    WallTime t;
    const char* text;
  };
  const Case cases[] = {
      {WallTime::min() + Nanos(1), "1677-09-21T00:12:43Z"},
      {*parseIsapiTime("1677-09-21T00:12:44Z"), "1677-09-21T00:12:44Z"},
      {*parseIsapiTime("1677-09-21T23:59:59Z"), "1677-09-21T23:59:59Z"},
      {*parseIsapiTime("1677-09-22T00:00:00Z") - Nanos(1), "1677-09-21T23:59:59Z"},
      {*parseIsapiTime("2262-04-11T23:47:16Z"), "2262-04-11T23:47:16Z"},
      {WallTime::max(), "2262-04-11T23:47:16Z"},
      {kZeroTime, "0001-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(isapiTime(c.t), c.text);
  const CivilTime first = civil(WallTime::min() + Nanos(1));
  EXPECT_EQ(first.nanos, 145'224'193);
  EXPECT_EQ(civil(WallTime::max()).nanos, 854'775'807);
  EXPECT_FALSE(parseIsapiTime("1677-09-21T00:12:43Z"));  // before the first nanosecond
}

TEST(WallTime, ReadsOnlyTheExactForms) {
  struct Case {
    const char* name;
    const char* text;
    bool isapi;  // reads as isapiTime (else must not)
    bool page;   // reads as pageTime (else must not)
  };
  const Case cases[] = {
      {"isapi", "2024-03-05T07:08:09Z", true, false},
      {"page", "2024-03-05T07:08", false, true},
      {"page with seconds", "2024-03-05T07:08:09", false, false},
      {"space for T", "2024-03-05 07:08", false, false},
      {"lower-case t", "2024-03-05t07:08", false, false},
      {"lower-case z", "2024-03-05T07:08:09z", false, false},
      {"no Z", "2024-03-05T07:08:09", false, false},
      {"zone offset", "2024-03-05T07:08:09+02:00", false, false},
      {"fraction", "2024-03-05T07:08:09.5Z", false, false},
      {"unpadded hour", "2024-03-05T7:08:09Z", false, false},
      {"sign in a field", "2024-03-05T-7:08:09Z", false, false},
      {"leading space", " 2024-03-05T07:08", false, false},
      {"trailing text", "2024-03-05T07:08:09Zx", false, false},
      {"month 13", "2024-13-05T07:08", false, false},
      {"month 0", "2024-00-05T07:08", false, false},
      {"day 0", "2024-03-00T07:08", false, false},
      {"Feb 29 of a common year", "2023-02-29T07:08", false, false},
      {"Feb 29 of 2000", "2000-02-29T07:08", false, true},
      {"Feb 29 of 1900", "1900-02-29T07:08", false, false},
      {"April 31", "2024-04-31T00:00:00Z", false, false},
      {"hour 24", "2024-03-05T24:00", false, false},
      {"minute 60", "2024-03-05T07:60:00Z", false, false},
      {"second 60", "2024-03-05T07:08:60Z", false, false},
      {"beyond 2262", "2300-01-01T00:00", false, false},
      {"before 1677", "1600-01-01T00:00:00Z", false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseIsapiTime(c.text).has_value(), c.isapi) << c.name;
    EXPECT_EQ(parsePageTime(c.text).has_value(), c.page) << c.name;
  }
}

TEST(WallTime, ZeroTimeIsNoRealTime) {
  EXPECT_TRUE(isZero(kZeroTime));
  EXPECT_FALSE(isZero(WallTime{}));  // 1970-01-01 is a real time
  EXPECT_LT(kZeroTime, *parseIsapiTime("1677-09-22T00:00:00Z"));
  EXPECT_FALSE(addChecked(kZeroTime + Nanos(1), Nanos(-1)));
  EXPECT_FALSE(addChecked(WallTime::max(), Nanos(1)));
  EXPECT_EQ(addChecked(WallTime{}, hours(1)), WallTime{} + hours(1));
}

TEST(WallTime, SecondsConversion) {
  EXPECT_EQ(toSeconds(seconds(300)), 300.0);
  EXPECT_EQ(toSeconds(Nanos(1'500'000'000)), 1.5);
  EXPECT_EQ(toSeconds(Nanos(-1'500'000'000)), -1.5);
  EXPECT_EQ(toSeconds(Nanos(-1)), -1e-9);
  EXPECT_EQ(subSaturated(WallTime::max(), WallTime::min() + Nanos(1)), Nanos::max());
  EXPECT_EQ(subSaturated(WallTime::min() + Nanos(1), WallTime::max()), Nanos::min());
}

}  // namespace
}  // namespace tarnovid
