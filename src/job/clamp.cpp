#include "job/clamp.h"

#include <algorithm>

namespace tarnovid {
namespace {

// A recording that overruns the interval by a second or less at an end is kept whole:
// the recorder's clips rarely line up with the interval to the second, and cutting that
// little would cost a rewrite of the file for nothing the user would notice.
constexpr double kCutThresholdSec = 1.0;

Prepared uncut(const Clip& clip) { return Prepared{clip.start, false, 0, 0}; }

}  // namespace

Prepared prepare(const Clip& clip, WallTime from, WallTime to) {
  if (isZero(from) || isZero(to)) return uncut(clip);
  const auto start = parseIsapiTime(clip.start);
  const auto end = parseIsapiTime(clip.end);
  if (!start || !end) return uncut(clip);

  const WallTime keepStart = std::max(from, *start);
  const WallTime keepEnd = std::min(to, *end);
  if (keepEnd <= keepStart) return uncut(clip);

  Prepared p;
  p.offset = toSeconds(subSaturated(keepStart, *start));
  p.duration = toSeconds(subSaturated(keepEnd, keepStart));
  p.cut = p.offset > kCutThresholdSec || toSeconds(subSaturated(*end, keepEnd)) > kCutThresholdSec;
  p.nameTime = p.cut ? isapiTime(keepStart) : clip.start;
  return p;
}

Span keptSpan(const Clip& clip, const Prepared& p) {
  const auto start = parseIsapiTime(clip.start);
  if (!p.cut || !start) return Span{clip.start, clip.end};
  auto at = [&](double seconds) {
    auto t = addChecked(*start,
                        std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(seconds)));
    return t ? isapiTime(*t) : std::string();
  };
  return Span{at(p.offset), at(p.offset + p.duration)};
}

}  // namespace tarnovid
