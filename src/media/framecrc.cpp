/*
 * Reads FFmpeg's framecrc text in one pass, line by line, keeping the codec name and packets of
 * one stream; the time base line has to come before the packets, since it scales their stamps to
 * seconds.
 */
#include "media/framecrc.h"

#include <charconv>
#include <cstdlib>

namespace tarnovid {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Empty pieces are kept, so a field's index stays its column; the views point into the caller's
// text.
std::vector<std::string_view> fields(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t at = line.find(sep);
    out.push_back(trim(line.substr(0, at)));
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

// The whole text must be a number: an empty field or trailing characters fail.
bool toInt(std::string_view s, long long& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// Lines of the report: "#tb 0: 1/90000", "#codec_id 0: h264", then one line a packet:
// "0,      -3280,      -3280,       40,     4425, 0xaebe99b5" with ", F=0x0" added for a
// packet whose flags are other than "key frame".
std::optional<PacketReport> parseFramecrc(std::string_view text, int stream) {
  PacketReport r;
  long long num = 0, den = 0;
  const std::string tag = " " + std::to_string(stream) + ":";
  bool seen = false;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.rfind("#tb" + tag, 0) == 0) {
      std::vector<std::string_view> tb = fields(line.substr(3 + tag.size()), '/');
      // An unreadable time base refuses the whole report, while an unreadable packet line is only
      // skipped.
      if (tb.size() != 2 || !toInt(tb[0], num) || !toInt(tb[1], den) || den <= 0) return {};
      seen = true;
    } else if (line.rfind("#codec_id" + tag, 0) == 0) {
      r.codec = std::string(trim(line.substr(9 + tag.size())));
    } else if (!line.empty() && line[0] != '#') {
      std::vector<std::string_view> f = fields(line, ',');
      long long index = 0, pts = 0;
      if (f.size() < 6 || !toInt(f[0], index) || index != stream || !toInt(f[2], pts)) continue;
      PacketReport::Packet p;
      // With a time base of 1/90000, a pts of -3280 becomes about -0.036 s.
      p.pts = den > 0 ? double(pts) * double(num) / double(den) : 0;
      p.key = true;
      // Bit 0 of the hexadecimal flags marks a key frame, so F=0x0 clears it.
      if (f.size() > 6 && f[6].rfind("F=0x", 0) == 0)
        p.key = (std::strtol(std::string(f[6].substr(4)).c_str(), nullptr, 16) & 1) != 0;
      r.packets.push_back(p);
    }
  }
  // A stream with a time base but no packets still gives a report, its list empty.
  if (!seen) return {};
  return r;
}

}  // namespace tarnovid
