// The attempt ladder every conversion, cut, lift and join runs FFmpeg through, and its
// one stop rule.
//
// A piece of work is tried in ways from the best to lesser ones (sound converted, then
// copied, then dropped; an exact cut, then one that begins at a key frame before; the
// recording kept whole). A lesser way is the answer only to FFmpeg refusing the recording
// itself: an FFmpeg that could not be started, one that was killed, a stop, and a place
// that cannot take the output (a full disk or quota, a read-only or vanished folder) end
// the ladder at once, since every lesser way would meet the same and give the user less
// for no reason.
//
// Working files are named by the caller (the job names every file it writes); this room
// only runs FFmpeg and looks at what it wrote.
//
// Thread-safety: no shared state; each call blocks while FFmpeg runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "util/result.h"

namespace tarnovid {

// True when a failed step must end its ladder instead of leading to a lesser way: a
// stop, an FFmpeg that could not be started or was killed, an I/O failure.
inline bool endsLadder(const Status& st) {
  return !st && (st.isStopped() || st.isNotStarted() || st.isIo() || st.kind() == ErrKind::killed);
}
template <class T>
bool endsLadder(const Result<T>& r) {
  return !r && endsLadder(Status(r.err()));
}

// Runs FFmpeg with `args`, which write the output `out`: success only when FFmpeg
// succeeded and `out` is still the regular file made for it and holds at least one byte
// ("fisier gol" otherwise). `out` is made here, new and empty, before FFmpeg opens it, so
// FFmpeg writes into a file of ours and not through anything planted under the name; a
// failed run leaves no `out`. When FFmpeg fails, ff.outputCheck (else a check that out's
// folder is still there) is asked, before the partial output goes, whether the place can
// still take an output: when it cannot, its error (an I/O kind) is the result.
Status runForOutput(const FFmpegCtx& ff, const std::string& exe,
                    const std::vector<std::string>& args, const std::string& out);

// Runs FFmpeg through runForOutput with the arguments `build` makes for each of
// `attempts` (indices `build` understands: into codecOptions for a conversion or cut) in
// turn, until one writes `out`. Returns that attempt; else the last attempt's error
// ("fisier gol" when there is none), or at once the error that endsLadder picks.
Result<std::size_t> tryAttempts(const FFmpegCtx& ff, const std::string& exe, const std::string& out,
                                const std::vector<std::size_t>& attempts,
                                const std::function<std::vector<std::string>(std::size_t)>& build);

// Makes `path` a new empty file of ours (see runForOutput), for a second output of a run.
Status makeFresh(const std::string& path);

// Writes `text` into the new file `path` (a concat list of the program's own).
Status writeWorkFile(const std::string& path, const std::string& text);

}  // namespace tarnovid
