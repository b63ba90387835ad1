// Rewriting a fetched recording into MP4, cut to the user's interval on request, and
// reading the result back before it counts.
//
// The video stream is copied, never re-encoded as a whole; the audio is re-encoded to AAC
// where that works, else copied, else dropped. A cut whose start lies inside the
// recording begins with exactly the frame at the start, shown at 0 s (media/cut.h); where no
// exact way works, the cut begins at a key frame before the start, then at the
// recording's start, and last the recording is kept whole: never a frame of the
// interval lost. Each of those lesser results is named in a warning ("Atentie: ...").
// All of it runs through the attempt ladder of media/attempts.h, so a stop, a kill, an
// FFmpeg that cannot start or a place that cannot take the output ends it at once instead
// of giving the user less. FFmpeg may read the recording only as a recording (see
// ffmpeg_args.h).
//
// Thread-safety: the functions block the calling thread while FFmpeg runs (no time limit
// but the cancel of `ff`); they share no state, so distinct files may be converted on
// distinct threads.
#pragma once

#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "job/report.h"
#include "util/result.h"

namespace tarnovid {

// What to make of a recording: all of it, or [offset, offset + duration] (seconds into
// it) when duration > 0. `start` is the recording's start as an isapiTime text, for the
// times a warning names; empty: the times are counted from the recording's start.
struct TrimAsk {
  double offset = 0;
  double duration = 0;
  std::string start;
};

// What a conversion made, read back from the file.
struct Converted {
  std::vector<std::string> warnings;  // each "Atentie: ..." (empty: all that was asked)
  bool soundLost = false;
  double length = 0;  // seconds of picture in the file
};

// The warnings as one text ("Atentie: a, b"), empty when there are none.
std::string warningText(const std::vector<std::string>& warnings);

// Converts the recording `in` (only read) into the new MP4 file `out` and reads `out`
// back: it must hold a video track and last what was asked (a cut within a second of the
// interval; shorter only when the recording ends sooner, which is a warning). Errors:
// "ffmpeg lipseste", the runner's words for FFmpeg's failure, "fisier gol", ..., Err::stopped()
// when ff's cancel ended a run, an I/O error where the output cannot be written, or
// "verificare: ..." when the file does not read back as asked. On failure no `out` is
// left; working files are removed on every way out.
Result<Converted> convertRecording(const FFmpegCtx& ff, const std::string& in,
                                   const std::string& out, const TrimAsk& ask);

// Converts `path` to MP4 in place: convertRecording into "<path>.<tag>.trim.mp4", renamed
// over `path` when it succeeded. Logs each warning through `rep` as "WARNING: NAME".
// Errors as convertRecording's, or the rename's (the ".trim.mp4" file then stays beside
// the unchanged input).
Status trimFile(const Reporter& rep, const FFmpegCtx& ff, const std::string& path, double offset,
                double duration);

// Announces the conversion of `path` as "Convertesc in mp4: NAME" and runs trimFile (with
// 0 and 0 unless `cut`); a failure becomes the log line "Conversia/taierea a esuat (NAME),
// am pastrat fisierul original: ERROR". A run ended by ff's cancel logs nothing.
void maybeTrim(const Reporter& rep, const FFmpegCtx& ff, const std::string& path,
               const std::string& name, bool cut, double offset, double duration);

// What tells, after a failed FFmpeg run, whether the folder of `out` can still take an
// output: a working file beside it must take kRoomProbe bytes. Its error (of an I/O kind)
// when not, so that a full disk or quota, a read-only or vanished folder ends the attempt
// ladder instead of passing for a recording FFmpeg cannot read.
inline constexpr std::size_t kRoomProbe = 256 * 1024;
Status roomForOutput(const std::string& out);
// ff with roomForOutput as its output check, unless it has one.
FFmpegCtx withRoomCheck(FFmpegCtx ff);

}  // namespace tarnovid
