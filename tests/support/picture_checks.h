// Checks on the picture and sound of files made from marked recordings (see
// support/media.h): which frames a file shows, when, and whether its sound is in step.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/media.h"

namespace tarnovid::testing {

inline constexpr int kFps = 25;

inline MediaSpec marked(Codec codec, int keyEvery, int seconds = 30) {
  MediaSpec m;
  m.seconds = seconds;
  m.codec = codec;
  m.keyEvery = keyEvery;
  m.marked = true;
  return m;
}

// A stretch of consecutive frames of a recording: the first one's number and how many.
using Run = std::pair<int, int>;

// Checks that `path` shows `runs` one after the other (each within a frame of its
// length), beginning at 0 s, every picture a frame's time after the one before, that
// every tone sounds within a frame of a picture that begins a second of its recording,
// and that there is sound all along but for `silent` seconds. The last run may hold up to
// `moreAtEnd` frames more: copied B-frames end with the pictures the last ones of an
// interval are decoded from.
inline void expectPicture(const std::string& path, const std::vector<Run>& runs, int silent = 0,
                          int moreAtEnd = 0) {
  std::vector<Frame> frames = decodedFrames(path);
  ASSERT_FALSE(frames.empty()) << path;
  EXPECT_NEAR(frames.front().time, 0, kFrameSeconds / 2);
  std::vector<Run> seen;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i == 0 || frames[i].number != frames[i - 1].number + 1)
      seen.emplace_back(frames[i].number, 0);
    ++seen.back().second;
    if (i > 0 && std::abs(frames[i].time - frames[i - 1].time - kFrameSeconds) > kFrameSeconds / 4)
      ADD_FAILURE() << "a gap or a jump in time after frame " << frames[i - 1].number << " at "
                    << frames[i - 1].time << " s: the next one at " << frames[i].time << " s";
  }
  ASSERT_EQ(seen.size(), runs.size()) << "the first run begins with " << seen.front().first;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    EXPECT_EQ(seen[r].first, runs[r].first) << "run " << r;
    const int more = r + 1 == runs.size() ? moreAtEnd : 0;
    EXPECT_GE(seen[r].second, runs[r].second - 1) << "run " << r;
    EXPECT_LE(seen[r].second, runs[r].second + 1 + more) << "run " << r;
  }
  int seconds = 0;
  for (const Run& r : runs) seconds += r.second / kFps;
  std::vector<double> tones = toneStarts(path);
  // A run may begin just after a second's first frame, or lose that tone at a seam.
  EXPECT_GE(tones.size() + runs.size() + std::size_t(silent), std::size_t(seconds));
  for (double t : tones) {
    const Frame* at = &frames.front();
    for (const Frame& f : frames)
      if (std::abs(f.time - t) < std::abs(at->time - t)) at = &f;
    const int intoSecond = (at->number + 1) % kFps;  // 1 for the second's first frame
    EXPECT_LE(intoSecond, 2) << "the tone at " << t << " s sounds with frame " << at->number;
  }
}

}  // namespace tarnovid::testing
