// Joining the part files of one camera, in the order given, into one output file.
//
// Parts that are MP4 files (converted recordings) are joined by FFmpeg's concat demuxer
// through a list file "<out>.<tag>.list.txt" beside the output: the picture is copied,
// the sound of two or more parts made anew so that it stays in step with every part. A
// part after the first that begins with frames before its start (an edit-list cut, see
// media/cut.h) is first copied into one that begins at its first picture, so that no seam
// shows a gap or a jump. Parts that are still raw recorder streams (MPEG program
// streams, which play when put end to end; conversion failed or FFmpeg is missing) are
// joined byte by byte: FFmpeg never reads them here, since a raw part is whatever the
// recorder sent. MP4 parts are never byte-joined, since players would show only the
// first of them.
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

// A joined file may play this much less than its parts together and still hold them all.
inline constexpr double kJoinSlack = 1.0;

// Joins `parts` (at least one; only read) into `out`, a name of the collision sequence of
// `name` (uniquePath), running FFmpeg through `ff`. The join is written in `work` (the
// job's work folder; empty: out's folder) and read back before it moves: it must hold a
// video track, sound when a part has sound, and play no less than its parts together
// (within kJoinSlack), else "verificare: ...". Parts that are raw recorder streams are
// joined byte by byte under name with the extension of their kind (".mpg"). The joined
// file never replaces a file: when another program put one under out's name meanwhile, it
// takes the next free name of the sequence. Returns the way it was joined and the path it
// took, or the error of the way that failed; Err::stopped() when ff's cancel ended the
// FFmpeg run. On failure nothing is left under an output name.
Result<Merged> mergeFiles(const FFmpegCtx& ff, const std::vector<std::string>& parts,
                          const std::string& out, const std::string& name,
                          const std::string& work = {});

}  // namespace tarnovid
