/*
 * Checks how prepare fits a clip to a requested interval, and what name time, cut flag, offset and
 * duration it returns. Times are parsed from text into WallTime bounds, while the clip keeps its
 * own times as strings, so unparsable input can be tested too. A table covers whole-second cases,
 * and a separate test covers bounds with nanoseconds. When a bound is absent, a clip time does not
 * parse or the two ranges share no span of time, the expected result is the clip's own start text,
 * no cut, and zero offset and duration.
 */
#include "job/clamp.h"

#include <gtest/gtest.h>

namespace tarnovid {
namespace {

// A parse failure is recorded without stopping the test, since gtest's ASSERT macros cannot be
// used in a function that returns a value; the zero-initialised time then stands in.
WallTime at(const char* isapi) {
  const auto t = parseIsapiTime(isapi);
  EXPECT_TRUE(t) << isapi;
  return t.value_or(WallTime{});
}

TEST(Prepare, ClampsToTheInterval) {
  struct Case {
    const char* name;
    const char *start, *end;  // the clip
    WallTime from, to;
    // In the order name time, cut, offset, duration, the last two in seconds. For a clip from
    // 09:59 to 10:20 and an interval from 10:05 to 10:10, the offset is 360 and the duration 300.
    // An overhang of one second leaves cut false, yet offset and duration are still those of the
    // overlap.
    Prepared want;
  };
  // Marks a bound as not set; clamping needs both bounds, so one alone changes nothing.
  const WallTime z = kZeroTime;
  const WallTime t0959 = at("2024-03-05T09:59:00Z"), t1000 = at("2024-03-05T10:00:00Z");
  const WallTime t1005 = at("2024-03-05T10:05:00Z"), t1010 = at("2024-03-05T10:10:00Z");
  const WallTime t1020 = at("2024-03-05T10:20:00Z");
  // One case per row reads better than one field per line.
  // clang-format off
  const Case cases[] = {
      {"clamping off", "2024-03-05T10:00:00Z", "2024-03-05T10:10:00Z", z, z,
       {"2024-03-05T10:00:00Z", false, 0, 0}},
      {"only a start bound", "2024-03-05T10:00:00Z", "2024-03-05T10:10:00Z", t1005, z,
       {"2024-03-05T10:00:00Z", false, 0, 0}},
      {"only an end bound", "2024-03-05T10:00:00Z", "2024-03-05T10:10:00Z", z, t1005,
       {"2024-03-05T10:00:00Z", false, 0, 0}},
      {"cut at the start", "2024-03-05T10:00:00Z", "2024-03-05T10:10:00Z", t1005, t1020,
       {"2024-03-05T10:05:00Z", true, 300, 300}},
      {"1.0 s before the start is kept", "2024-03-05T09:59:59Z", "2024-03-05T10:09:30Z", t1000,
       t1010, {"2024-03-05T09:59:59Z", false, 1, 570}},
      {"2 s before the start are cut", "2024-03-05T09:59:58Z", "2024-03-05T10:09:30Z", t1000,
       t1010, {"2024-03-05T10:00:00Z", true, 2, 570}},
      {"1.0 s after the end is kept", "2024-03-05T10:00:00Z", "2024-03-05T10:10:01Z", t1000,
       t1010, {"2024-03-05T10:00:00Z", false, 0, 600}},
      {"2 s after the end are cut", "2024-03-05T10:00:00Z", "2024-03-05T10:10:02Z", t1000,
       t1010, {"2024-03-05T10:00:00Z", true, 0, 600}},
      {"cut at the end, name written anew", "2024-03-05T10:00:00Z", "2024-03-05T10:30:00Z",
       at("2024-03-05T09:00:00Z"), at("2024-03-05T10:15:00Z"),
       {"2024-03-05T10:00:00Z", true, 0, 900}},
      {"interval inside the clip", "2024-03-05T09:59:00Z", "2024-03-05T10:20:00Z", t1005, t1010,
       {"2024-03-05T10:05:00Z", true, 360, 300}},
      {"interval wholly before", "2024-03-05T10:05:00Z", "2024-03-05T10:10:00Z", t0959, t1000,
       {"2024-03-05T10:05:00Z", false, 0, 0}},
      {"interval wholly after", "2024-03-05T09:00:00Z", "2024-03-05T09:30:00Z", t1000, t1010,
       {"2024-03-05T09:00:00Z", false, 0, 0}},
      {"touching in one instant", "2024-03-05T09:59:00Z", "2024-03-05T10:00:00Z", t1000, t1010,
       {"2024-03-05T09:59:00Z", false, 0, 0}},
      {"start not a time", "ieri", "2024-03-05T10:10:00Z", t1000, t1010, {"ieri", false, 0, 0}},
      {"end not a time", "2024-03-05T10:00:00Z", "2024-03-05T10:10", t1000, t1010,
       {"2024-03-05T10:00:00Z", false, 0, 0}},
      {"start with white space kept as it came", " 2024-03-05T10:00:00Z", "2024-03-05T10:10:00Z",
       t1000, t1010, {" 2024-03-05T10:00:00Z", false, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Clip clip{"Poarta", c.start, c.end, "rtsp://x/", 0};
    const Prepared got = prepare(clip, c.from, c.to);
    EXPECT_EQ(got.nameTime, c.want.nameTime) << c.name;
    EXPECT_EQ(got.cut, c.want.cut) << c.name;
    EXPECT_EQ(got.offset, c.want.offset) << c.name;
    EXPECT_EQ(got.duration, c.want.duration) << c.name;
  }
}

// The offset is 1.000000001 s and the duration 2.5 - 1.000000001 = 1.499999999 s, compared
// exactly, so no nanosecond may be lost. The name time carries whole seconds only and drops the
// fraction.
TEST(Prepare, FractionalBoundsGiveFractionalSeconds) {
  Clip clip{"c", "2024-03-05T10:00:00Z", "2024-03-05T10:00:10Z", "", 0};
  const WallTime base = at("2024-03-05T10:00:00Z");
  const Prepared p = prepare(clip, base + Nanos(1'000'000'001), base + Nanos(2'500'000'000));
  EXPECT_TRUE(p.cut);  // 1.000000001 s is more than one second
  EXPECT_EQ(p.offset, 1.000000001);
  EXPECT_EQ(p.duration, 1.499999999);
  EXPECT_EQ(p.nameTime, "2024-03-05T10:00:01Z");
}

}  // namespace
}  // namespace tarnovid
