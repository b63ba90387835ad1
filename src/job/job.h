// downloadAll: the download job behind the page's "Descarca" button. For each ticked
// recording it clamps to the interval, fetches into a file, rewrites as MP4 (cut where
// needed) and, in merge mode, joins each camera's parts into one file. It reports only
// through the board, and never leaves a half-written file under a final name: fetched
// bytes live under ".part" names until complete, merge-mode parts under "~tmp_..." names
// until their camera is joined, or kept under their own names when it cannot be.
//
// Recorders work side by side: each recorder fetches its recordings one after another
// (a recorder refuses or slows down a second download), while the conversions, cuts and
// joins run on a pool with one FFmpeg process per core at most. A job on one recorder
// gives the same files, log lines and summary as one that did everything in turn.
//
// Thread-safety: one job at a time (the download endpoint makes sure of that), started
// on a thread of its own; it starts threads of its own for the recorders and the pool
// and ends them all before it returns. JobEnv's functions are called from any of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "job/report.h"
#include "nvr/nvr.h"
#include "nvr/types.h"
#include "util/wall_time.h"

namespace tarnovid {

// Each recording as a file of its own, or all recordings of a camera joined into one.
enum class JobMode { eachClip, merge };

// What the job works on; fixed for its whole run.
struct JobInput {
  std::string folder;  // as the user typed it; already created
  std::vector<Clip> clips;
  WallTime from = kZeroTime;  // the zero time for both when nothing is to be clamped
  WallTime to = kZeroTime;
  JobMode mode = JobMode::eachClip;
};

// The job's links to the rest of the program, so that it knows nothing of the HTTP side.
struct JobEnv {
  Reporter rep;
  // The connection of slot i at this moment, or null when the slot is not connected (or
  // i is not a slot). The job keeps the returned reference for the clip's whole fetch.
  std::function<std::shared_ptr<Nvr>(std::int64_t)> connection;
  // Called once, after the final board update: lets the next job start.
  std::function<void()> done;
  // Runs every conversion, cut and join; tests put a runner of their own here.
  const FFmpegRunner* ffmpeg = &systemFFmpeg();
};

// Runs the whole job and returns when every piece of it has ended: the summary
// "Terminat: D/N descarcate in FOLDER" with percent 100 and Running false is on the
// board, and env.done has been called.
void downloadAll(const JobInput& in, const JobEnv& env);

}  // namespace tarnovid
