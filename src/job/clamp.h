// Clamping a recording to the user's interval.
//
// Thread-safety: pure functions; safe on any thread.
#pragma once

#include <string>

#include "nvr/types.h"
#include "util/wall_time.h"

namespace tarnovid {

// What to keep of one recording.
struct Prepared {
  std::string nameTime;  // the time the output file is named after (isapiTime text)
  bool cut = false;      // the file must be cut to [offset, offset + duration)
  double offset = 0;     // seconds from the recording's start to the kept start
  double duration = 0;   // seconds kept
};

// Clamps `clip` to [from, to]. When either bound is the zero time, or the clip's Start or
// End is not an isapiTime text, or the clip and the interval share no more than one
// instant, nothing is clamped: {clip.Start, false, 0, 0}. Otherwise offset and duration
// describe the overlap; the file is cut only when more than one second (strictly) would
// be dropped at the start or at the end, and only a cut file is named after the kept
// start (written anew); an uncut one keeps clip.Start exactly as it came.
Prepared prepare(const Clip& clip, WallTime from, WallTime to);

// The stretch of time a file made from `clip` as `p` says covers, as isapiTime texts:
// the kept part when it is cut, else the recording's own Start and End.
struct Span {
  std::string start, end;
};
Span keptSpan(const Clip& clip, const Prepared& p);

}  // namespace tarnovid
