// Reading and writing wall-clock times with the civil-date algorithms of std::chrono
// (never the C library's local-time functions, which would drag in the machine's zone).
#include "util/wall_time.h"

#include <cstdio>

namespace tarnovid {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The fixed-width decimal number at s[pos, pos + width), or -1 when a byte is no digit.
int digits(std::string_view s, std::size_t pos, std::size_t width) {
  int v = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The fields, checked for range, as a time; nullopt when out of range or beyond the
// span of WallTime.
std::optional<WallTime> fromFields(int y, int mo, int d, int h, int mi, int s) {
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(mo)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t secs =
      static_cast<std::int64_t>(sys_days{ymd}.time_since_epoch().count()) * 86400 +
      std::int64_t{h} * 3600 + std::int64_t{mi} * 60 + s;
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(secs, kNanosPerSecond, &ns)) return std::nullopt;
  return WallTime{Nanos{ns}};
}

// Checks the separators of a form: `pattern` holds the literal bytes and '#' where a
// digit field lies (the digits themselves are checked when read).
bool shaped(std::string_view s, std::string_view pattern) {
  if (s.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (pattern[i] != '#' && s[i] != pattern[i]) return false;
  return true;
}

}  // namespace

CivilTime civil(WallTime t) {
  if (isZero(t)) return CivilTime{1, 1, 1, 0, 0, 0, 0};
  // Split into days and the time of day by hand, on counts of seconds: std::chrono's
  // floor<days> on a nanosecond time converts the day back to nanoseconds, and the first
  // day of the span (1677-09-21) begins before the earliest nanosecond count.
  const std::int64_t ns = t.time_since_epoch().count();
  std::int64_t secs = ns / kNanosPerSecond;
  std::int64_t frac = ns % kNanosPerSecond;
  if (frac < 0) {
    frac += kNanosPerSecond;
    --secs;
  }
  std::int64_t dayCount = secs / 86400;
  std::int64_t inDay = secs % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --dayCount;
  }
  const std::chrono::year_month_day ymd{sys_days{days{dayCount}}};
  CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(inDay / 3600);
  c.minute = static_cast<int>(inDay / 60 % 60);
  c.second = static_cast<int>(inDay % 60);
  c.nanos = frac;
  return c;
}

std::optional<WallTime> parseIsapiTime(std::string_view s) {
  if (!shaped(s, "####-##-##T##:##:##Z")) return std::nullopt;
  return fromFields(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2), digits(s, 11, 2),
                    digits(s, 14, 2), digits(s, 17, 2));
}

std::optional<WallTime> parsePageTime(std::string_view s) {
  if (!shaped(s, "####-##-##T##:##")) return std::nullopt;
  return fromFields(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2), digits(s, 11, 2),
                    digits(s, 14, 2), 0);
}

std::string isapiTime(WallTime t) {
  const CivilTime c = civil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

std::optional<WallTime> addChecked(WallTime t, Nanos d) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &sum)) return std::nullopt;
  const WallTime r{Nanos{sum}};
  if (isZero(r)) return std::nullopt;  // the sentinel is no real time
  return r;
}

Nanos subSaturated(WallTime later, WallTime earlier) {
  const std::int64_t a = later.time_since_epoch().count();
  const std::int64_t b = earlier.time_since_epoch().count();
  std::int64_t d = 0;
  if (!__builtin_sub_overflow(a, b, &d)) return Nanos{d};
  return a > b ? Nanos::max() : Nanos::min();
}

double toSeconds(Nanos d) {
  const std::int64_t n = d.count();
  const std::int64_t whole = n / kNanosPerSecond;  // truncated toward zero, kept exact
  return static_cast<double>(whole) + static_cast<double>(n % kNanosPerSecond) / 1e9;
}

}  // namespace tarnovid
