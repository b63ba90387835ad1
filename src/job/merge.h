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

#include "util/result.h"

namespace tarnovid {

inline constexpr const char* kMergedByFFmpeg = "cu ffmpeg";
inline constexpr const char* kMergedByBytes = "prin lipire directa";

struct Merged {
  std::string how;   // kMergedByFFmpeg or kMergedByBytes
  std::string path;  // the output file
};

// Joins `parts` (at least one; only read) into one file in `dir` named `name`, or the next
// free name of its collision sequence (uniquePath) when that is taken by the time the join
// is complete: a file that appeared meanwhile is never replaced. Returns how the parts
// were joined and the output's path, or the error of the way that failed (nothing is then
// left under an output name).
Result<Merged> mergeFiles(const std::vector<std::string>& parts, const std::string& dir,
                          const std::string& name);

}  // namespace tarnovid
