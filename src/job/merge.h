// Joining the part files of one camera, in the order given, into one output file.
//
// FFmpeg's concat demuxer with stream copy is tried first, through a list file
// "<out>.<tag>.list.txt" beside the output. When FFmpeg is missing or fails, parts that are
// still raw recorder streams (MPEG program streams, which play when put end to end) are
// joined byte by byte. Parts that are MP4 files are never byte-joined, since players
// would show only the first of them: FFmpeg's failure is then the result.
//
// Thread-safety: blocks the calling thread while FFmpeg runs or bytes are copied; shares
// no state.
#pragma once

#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "util/result.h"

namespace tarnovid {

// The way a join was made.
enum class MergeMethod {
  ffmpeg,  // FFmpeg's concat demuxer, streams copied
  bytes,   // the parts' bytes put end to end
};

struct Merged {
  MergeMethod how;
  std::string path;  // the joined file
};

// Joins `parts` (at least one; only read) into `out`, a name of the collision sequence of
// `name` (uniquePath), running FFmpeg through `ff`. The joined file never replaces a file:
// when another program put one under out's name meanwhile, it takes the next free name of
// the sequence. Returns the way it was joined and the path it took, or the error of the
// way that failed; Err::stopped() when ff's cancel ended the FFmpeg run. On failure nothing
// is left under an output name.
Result<Merged> mergeFiles(const FFmpegCtx& ff, const std::vector<std::string>& parts,
                          const std::string& out, const std::string& name);

}  // namespace tarnovid
