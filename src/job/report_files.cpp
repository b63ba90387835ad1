/*
 * Builds a job's checksum list and CSV table in memory, then writes each with an atomic replace.
 * writeReport goes through the rows once, reading each named file for its digest and size and
 * probing it for its playing time. A file that cannot be read or probed leaves blank cells instead
 * of failing the report; only a failed write is returned as an error.
 */
#include "job/report_files.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "media/mp4_probe.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "util/ascii.h"

namespace tarnovid {
namespace {

// Files are hashed in blocks of 1 MiB, so memory use does not grow with the length of a recording.
constexpr std::size_t kHashBlock = 1 << 20;

struct FileFacts {
  std::string sha256;  // lower-case hex; empty when the file could not be read
  std::int64_t bytes = -1;
};

// Digest and size are set together, only after the whole file was read and hashed. A read error
// halfway returns the defaults, so a partial count never reaches the report.
FileFacts readFacts(const std::string& path) {
  FileFacts f;
  Result<platform::File> in = platform::openRead(path);
  if (!in) return f;
  platform::Sha256 hash;
  std::string block(kHashBlock, '\0');
  std::int64_t total = 0;
  for (;;) {
    Result<std::size_t> n = in->read(block.data(), block.size());
    if (!n) return f;
    if (*n == 0) break;
    hash.update(std::string_view(block.data(), *n));
    total += static_cast<std::int64_t>(*n);
  }
  (void)in->close();
  const std::string raw = hash.finish();
  if (raw.empty()) return f;
  f.sha256 = ascii::hex(raw.data(), raw.size());
  f.bytes = total;
  return f;
}

// "2024-03-05 07:08:09" for an isapiTime text, the text itself otherwise.
std::string shown(const std::string& isapi) {
  const auto t = parseIsapiTime(isapi);
  if (!t) return isapi;
  std::string s = isapiTime(*t);
  // Index 10 is the "T" right after the ten-character date.
  s[10] = ' ';
  s.pop_back();  // the "Z"
  return s;
}

std::string shown(WallTime t) { return shown(isapiTime(t)); }

// "h:mm:ss" of a playing time in seconds, rounded to the second.
std::string hms(double seconds) {
  // Rounding comes before the split, so 59.6 gives 0:01:00 and not 0:00:60; 3725.4 gives 1:02:05.
  const long long s = std::llround(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// A field as a spreadsheet reads it back: quoted when it holds the separator, a quote or
// a line break, and kept from being taken for a formula ("=", "+", "-", "@" first).
std::string field(const std::string& v) {
  std::string s = v;
  // The apostrophe goes in before quoting, so it lands inside the quotes: =a;b becomes "'=a;b".
  if (!s.empty() && std::string_view("=+-@").find(s[0]) != std::string_view::npos) s = "'" + s;
  if (s.find_first_of(";\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string reportBase(WallTime started) {
  const CivilTime c = civil(started);
  char buf[64];
  std::snprintf(buf, sizeof buf, "raport_%04d-%02d-%02d_%02d-%02d-%02d", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  return buf;
}

WallTime localNow() {
  // std::localtime shares one buffer between callers: one at a time.
  static std::mutex mu;
  const std::time_t now = std::time(nullptr);
  // Held until the fields are formatted, because tm points into the shared buffer.
  std::lock_guard<std::mutex> l(mu);
  const std::tm* tm = std::localtime(&now);
  if (!tm) return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now());
  char buf[32];
  // The "Z" only satisfies the parser: local 14:30 becomes a WallTime reading 14:30, with no shift
  // to UTC.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm->tm_year + 1900,
                tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
  return parseIsapiTime(buf).value_or(
      std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now()));
}

Status writeReport(const std::string& folder, const std::string& base, const ReportAsk& ask,
                   const std::vector<ReportRow>& rows) {
  // One zero end is enough to leave the requested interval blank.
  const std::string asked =
      isZero(ask.from) || isZero(ask.to) ? "" : shown(ask.from) + " - " + shown(ask.to);
  std::string sums;
  std::string csv = "\xEF\xBB\xBF";
  csv +=
      "Fisier;NVR;Adresa NVR;Model NVR;Serie NVR;Camera;Interval cerut;Interval fisier;"
      "Durata;Octeti;SHA-256;Stare\r\n";
  // A row without a path still gets its CSV line, with name, duration, size and digest blank, but
  // no checksum entry.
  for (const ReportRow& r : rows) {
    FileFacts facts;
    std::string duration;
    const std::string name = r.path.empty() ? "" : platform::baseName(r.path);
    if (!r.path.empty()) {
      facts = readFacts(r.path);
      if (Result<Mp4Info> mp4 = probeMp4(r.path); mp4 && mp4->has("vide"))
        duration = hms(mp4->duration("vide"));
      // Names with a line break cannot stand in the list; the CSV still has them.
      if (!facts.sha256.empty() && name.find_first_of("\r\n\\") == std::string::npos)
        sums += facts.sha256 + "  " + name + "\n";
    }
    // Blank only when both ends are missing; a single known end is still shown beside the dash.
    const std::string span = r.spanStart.empty() && r.spanEnd.empty()
                                 ? ""
                                 : shown(r.spanStart) + " - " + shown(r.spanEnd);
    // The order must match the twelve column titles above. Slots count from 0 and are shown from
    // 1; a negative slot stays blank.
    const std::vector<std::string> fields = {
        name,
        r.slot >= 0 ? std::to_string(r.slot + 1) : "",
        r.address,
        r.device.model,
        r.device.serialNumber,
        r.camera,
        asked,
        span,
        duration,
        facts.bytes >= 0 ? std::to_string(facts.bytes) : "",
        facts.sha256,
        r.state,
    };
    for (std::size_t i = 0; i < fields.size(); ++i) csv += (i ? ";" : "") + field(fields[i]);
    csv += "\r\n";
  }
  // The checksum list goes first: if it fails, no CSV is attempted, while a failed CSV leaves the
  // new list in place.
  if (Status s = platform::replaceFileAtomically(platform::joinPath(folder, base + ".sha256"), sums,
                                                 platform::Perm::normal);
      !s)
    return s;
  return platform::replaceFileAtomically(platform::joinPath(folder, base + ".csv"), csv,
                                         platform::Perm::normal);
}

}  // namespace tarnovid
