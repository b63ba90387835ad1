// Times and file names: the two time forms, writing any time of the span, moving a
// time, clamping a clip, and the names of the files the job writes. The first eight
// bytes are also taken as a raw nanosecond count, so every time of the span, its
// partial first and last days included, is written and read back.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/time_shift.h"
#include "fuzz_input.h"
#include "job/clamp.h"
#include "job/naming.h"
#include "util/utf8.h"
#include "util/wall_time.h"

namespace {

using namespace tarnovid;

// The time floored to its second, as the written form keeps it; nullopt when that second
// begins before the span.
std::optional<WallTime> floorSecond(WallTime t) {
  const std::int64_t ns = t.time_since_epoch().count();
  std::int64_t rem = ns % 1'000'000'000;
  if (rem < 0) rem += 1'000'000'000;
  std::int64_t floored = 0;
  if (__builtin_sub_overflow(ns, rem, &floored)) return std::nullopt;
  return WallTime{Nanos{floored}};
}

void checkName(const std::string& name, std::string_view from) {
  FUZZ_CHECK(!name.empty(), from);
  FUZZ_CHECK(name.find_first_of("\\/:*?\"<>|") == std::string::npos, name);
  FUZZ_CHECK(utf8::trimSpace(name).size() == name.size(), name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);

  if (size >= 8) {
    std::int64_t ns = 0;
    std::memcpy(&ns, data, sizeof ns);
    const WallTime t{Nanos{ns}};
    const std::string written = isapiTime(t);
    const auto second = floorSecond(t);
    if (!isZero(t) && second) FUZZ_CHECK(parseIsapiTime(written) == *second, written);
    (void)civil(t);
  }

  if (const auto t = parseIsapiTime(text)) FUZZ_CHECK(isapiTime(*t) == text, text);
  if (const auto t = parsePageTime(text)) FUZZ_CHECK(isapiTime(*t).substr(0, 16) == text, text);

  const std::vector<std::string> in = fuzz::pieces(text);
  const std::string& cam = in[0];
  const std::string t = in.size() > 1 ? in[1] : "2024-03-05T07:08:09Z";
  const std::string safe = safeName(cam);
  checkName(safe, cam);
  const std::string file = fileName(cam, t);
  FUZZ_CHECK(file.size() > 4 && file.compare(file.size() - 4, 4, ".mp4") == 0, file);
  checkName(file.substr(0, file.size() - 4), file);
  (void)mergePartName(7, cam, 2);

  // Shifting by an hour and back returns the text, unless the hour left the span.
  const std::string there = app::shift(t, std::chrono::hours(1));
  if (there != t) FUZZ_CHECK(app::shift(there, -std::chrono::hours(1)) == t, there);

  // A clip clamped to an interval read from the other pieces.
  if (in.size() > 4) {
    const Clip clip{cam, in[1], in[2], "rtsp://x", 0};
    const WallTime from = parsePageTime(in[3]).value_or(kZeroTime);
    const WallTime to = parsePageTime(in[4]).value_or(kZeroTime);
    const Prepared p = prepare(clip, from, to);
    FUZZ_CHECK(p.offset >= 0 && p.duration >= 0, p.nameTime);
    if (p.cut) FUZZ_CHECK(parseIsapiTime(p.nameTime).has_value(), p.nameTime);
    if (!p.cut) FUZZ_CHECK(p.nameTime == clip.start, p.nameTime);
  }
  return 0;
}
