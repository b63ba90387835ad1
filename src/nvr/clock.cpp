// Nvr::TimeInfo: the recorder's clock as a short display text, and Nvr::Identity, what
// the device says of itself. The digits are the
// recorder's own: no zone is converted, since every time in the program is the
// recorder's wall clock.
#include "nvr/clock.h"

#include <re2/re2.h>

#include <cmath>
#include <cstdio>

#include "nvr/nvr.h"

namespace tarnovid {
namespace {

constexpr const char* kTimePath = "/ISAPI/System/time";

const RE2& tzOffset() {
  static const RE2 re(R"re(([+-]?)(\d{1,2})(?::(\d{2}))?)re");
  return re;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Reads `n` decimal digits at s[i..]; false when they are not all digits.
bool digits(std::string_view s, std::size_t i, std::size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (std::size_t k = i; k < i + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  return true;
}

std::string trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool at(std::string_view s, std::size_t i, char c) { return i < s.size() && s[i] == c; }

// The zone: "Z", or a sign with hh:mm, ending the text.
bool zoneAt(std::string_view s, std::size_t i) {
  if (at(s, i, 'Z')) return i + 1 == s.size();
  int hh = 0, mm = 0;
  return (at(s, i, '+') || at(s, i, '-')) && digits(s, i + 1, 2, hh) && at(s, i + 3, ':') &&
         digits(s, i + 4, 2, mm) && i + 6 == s.size() && hh < 24 && mm < 60;
}

}  // namespace

std::optional<std::string> rfc3339Display(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || !at(s, 4, '-') || !digits(s, 5, 2, mo) || !at(s, 7, '-') ||
      !digits(s, 8, 2, d) || !at(s, 10, 'T') || !digits(s, 11, 2, h) || !at(s, 13, ':') ||
      !digits(s, 14, 2, mi) || !at(s, 16, ':') || !digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo) || h > 23 || mi > 59 || sec > 59) {
    return std::nullopt;
  }
  std::size_t i = 19;
  if (at(s, i, '.')) {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  if (!zoneAt(s, i)) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", d, mo, y, h, mi);
  return std::string(buf);
}

std::string clockDisplay(const std::string& localTime, const std::string& timeZone) {
  if (auto shown = rfc3339Display(localTime)) return *shown;
  std::string text = localTime;
  if (std::size_t t = text.find('T'); t != std::string::npos) text[t] = ' ';
  // A zone such as "CST-2:00:00" says the recorder keeps local time, so a trailing "Z"
  // would only mislead.
  if (timeZone.size() > 3 && RE2::PartialMatch(timeZone.substr(3), tzOffset()) && !text.empty() &&
      text.back() == 'Z') {
    text.pop_back();
  }
  return text;
}

DeviceInfo Nvr::identity(const http::Cancel& cancel) {
  auto doc = getXML("/ISAPI/System/deviceInfo", cancel);
  if (!doc) return {};
  return DeviceInfo{trimmed(xmlText(doc->root(), "model")),
                    trimmed(xmlText(doc->root(), "serialNumber"))};
}

std::optional<int> zoneMinutes(std::string_view localTime, std::string_view timeZone) {
  // "+hh:mm" at the end of an RFC 3339 time.
  if (localTime.size() >= 25) {
    const std::size_t i = localTime.size() - 6;
    int hh = 0, mm = 0;
    if ((at(localTime, i, '+') || at(localTime, i, '-')) && digits(localTime, i + 1, 2, hh) &&
        at(localTime, i + 3, ':') && digits(localTime, i + 4, 2, mm) && hh < 24 && mm < 60) {
      const int m = hh * 60 + mm;
      return localTime[i] == '-' ? -m : m;
    }
  }
  // POSIX: a name of letters, then the time to add to local time to get UTC.
  std::size_t i = 0;
  while (i < timeZone.size() &&
         ((timeZone[i] >= 'A' && timeZone[i] <= 'Z') || (timeZone[i] >= 'a' && timeZone[i] <= 'z')))
    ++i;
  if (i == 0 || i == timeZone.size()) return std::nullopt;
  int sign = 1;
  if (timeZone[i] == '+' || timeZone[i] == '-') sign = timeZone[i++] == '-' ? -1 : 1;
  int hh = 0, mm = 0;
  std::size_t n = 0;
  while (i + n < timeZone.size() && n < 2 && timeZone[i + n] >= '0' && timeZone[i + n] <= '9') ++n;
  if (n == 0 || !digits(timeZone, i, n, hh) || hh > 14) return std::nullopt;
  i += n;
  if (at(timeZone, i, ':') && !digits(timeZone, i + 1, 2, mm)) return std::nullopt;
  if (mm > 59) return std::nullopt;
  return -sign * (hh * 60 + mm);
}

std::string zoneText(int minutes) {
  const int m = minutes < 0 ? -minutes : minutes;
  char buf[32];
  std::snprintf(buf, sizeof buf, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

std::optional<WallTime> clockDigits(std::string_view localTime) {
  if (localTime.size() < 19) return std::nullopt;
  std::string text(localTime.substr(0, 19));
  if (text[10] == ' ') text[10] = 'T';
  return parseIsapiTime(text + "Z");
}

std::optional<double> proposeOffset(const OffsetClues& c) {
  if (!c.recorderNow || !c.zone) return std::nullopt;
  using std::chrono::minutes;
  const WallTime local = *c.recorderNow;
  const WallTime utc = local - minutes(*c.zone);
  std::optional<WallTime> now;  // "now" in the times the recorder answers with
  if (*c.zone == 0) {
    now = local;
  } else if (c.newestEnd) {
    // A recording ends a little before now (or runs still, its end given as now); one
    // that ended long ago says nothing.
    const auto fits = [&](WallTime candidate) {
      return *c.newestEnd <= candidate + minutes(10) && *c.newestEnd >= candidate - minutes(90);
    };
    const auto distance = [&](WallTime candidate) {
      const auto d = *c.newestEnd - candidate;
      return d < Nanos::zero() ? -d : d;
    };
    const bool isLocal = fits(local), isUtc = fits(utc);
    if (isLocal && isUtc)
      now = distance(local) <= distance(utc) ? local : utc;
    else if (isLocal)
      now = local;
    else if (isUtc)
      now = utc;
  }
  if (!now) return std::nullopt;
  // Zones lie at most 26 hours apart: a recorder further off has a wrong clock, and
  // how its times relate to the page's cannot be told.
  const Nanos apart = c.pageNow > *now ? c.pageNow - *now : *now - c.pageNow;
  if (apart > std::chrono::hours(27)) return std::nullopt;
  // To the nearest half hour: the rest is the clocks' own drift.
  const double halfHours =
      std::round(std::chrono::duration<double>(c.pageNow - *now).count() / 1800.0);
  return halfHours / 2.0;
}

RecorderClock Nvr::readClock(const http::Cancel& cancel) {
  auto doc = getXML(kTimePath, cancel);
  if (!doc) return {};
  return RecorderClock{trimmed(xmlText(doc->root(), "localTime")),
                       trimmed(xmlText(doc->root(), "timeZone"))};
}

std::string Nvr::timeInfo() {
  const RecorderClock c = readClock();
  return clockDisplay(c.localTime, c.timeZone);
}

}  // namespace tarnovid
