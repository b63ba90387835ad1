// The time type of the whole program and its two text forms.
//
// Every time here is a wall-clock value without a zone: the recorder's clock and the
// page's clock are read and computed as if they were UTC, and nothing ever converts
// between zones (the hour offset of a slot is applied by hand, as a duration). A time is
// a count of nanoseconds on the UTC scale, so it spans what a signed 64-bit count of
// nanoseconds from 1970 spans: 1677-09-21 to 2262-04-11. Texts outside that span do not
// read, the same as any other text that is not a time.
//
// The two forms:
//   isapiTime  2024-03-05T07:08:09Z  (requests, answers, clips and rows; "Z" is a letter)
//   pageTime   2024-03-05T07:08      (the page's date-and-time inputs)
// Both are read strictly: every field zero-padded to its width, upper-case "T" (and
// "Z"), nothing before or after, and fields in range (month 1-12, the day within its
// month, hours 0-23, minutes and seconds 0-59).
//
// The zero time (year 1, January 1) is the null value: as an interval bound it means
// "no bound". It lies outside the span above, so it is held as a sentinel that sorts
// before every real time; test it with isZero().
//
// Thread-safety: pure functions; safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnovid {

using Nanos = std::chrono::nanoseconds;
using WallTime = std::chrono::sys_time<Nanos>;

// The zero time. A default-constructed WallTime is 1970-01-01, not the zero time.
inline constexpr WallTime kZeroTime = WallTime::min();
constexpr bool isZero(WallTime t) { return t == kZeroTime; }

// The fields of a time, for writing it in a form of one's own. Defined for every time of
// the span, its first and last partial days included; the zero time gives year 1,
// January 1, 00:00:00.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;  // below the second, 0 to 999,999,999
};
CivilTime civil(WallTime t);

// Reading; nullopt for anything that is not exactly the form (see above).
std::optional<WallTime> parseIsapiTime(std::string_view s);
std::optional<WallTime> parsePageTime(std::string_view s);

// Writing as isapiTime; a fraction of a second is dropped (not rounded).
std::string isapiTime(WallTime t);

// t + d, or nullopt when the sum leaves the span of WallTime.
std::optional<WallTime> addChecked(WallTime t, Nanos d);

// later - earlier, held at the ends of Nanos when the true difference does not fit
// (times more than about 292 years apart).
Nanos subSaturated(WallTime later, WallTime earlier);

// A duration in seconds: the whole seconds (truncated toward zero) as a double plus the
// remaining nanoseconds / 1e9, so whole seconds stay exact.
double toSeconds(Nanos d);

}  // namespace tarnovid
