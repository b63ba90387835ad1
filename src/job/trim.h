// Rewriting a fetched recording into MP4 in place, cut to the user's interval on request.
//
// The video stream is copied, never re-encoded as a whole; the audio is re-encoded to AAC
// where that works, else copied, else dropped (with a warning in the log). A cut whose
// start lies inside the recording begins with exactly the frame at the start, shown at
// 0 s (see cut.h for how, and for what happens where that cannot be done: the cut then
// begins at a key frame before the start, never after it). FFmpeg may read the recording
// only as a recording (see ffmpeg_args.h). The result is written to "<path>.trim.mp4"
// beside the input, which replaces the input only when FFmpeg succeeded and wrote data;
// a cut's working files ("<path>.cut.*") are removed on every way out.
//
// Thread-safety: both functions block the calling thread while FFmpeg runs (no time
// limit but the cancel of `ff`); they share no state, so distinct files may be converted
// on distinct threads.
#pragma once

#include <string>

#include "ffmpeg/runner.h"
#include "job/report.h"
#include "util/result.h"

namespace tarnovid {

// Converts `path` to MP4 in place, running FFmpeg through `ff`. With duration > 0 the
// output starts `offset` seconds into the input and lasts `duration` seconds. Errors:
// "ffmpeg lipseste" (nothing touched), "fisier gol", "exit status N", Err::stopped() when
// ff's cancel ended a run (input unchanged, no output left), or the rename's error (the
// ".trim.mp4" file then stays beside the unchanged input). Logs "Atentie: fara sunet la
// NAME (...)" through `rep` when only the video could be kept.
Status trimFile(const Reporter& rep, const FFmpegCtx& ff, const std::string& path, double offset,
                double duration);

// Announces the conversion of `path` as "Convertesc in mp4: NAME" and runs trimFile (with
// 0 and 0 unless `cut`); a failure becomes the log line "Conversia/taierea a esuat (NAME),
// am pastrat fisierul original: ERROR". A run ended by ff's cancel logs nothing.
void maybeTrim(const Reporter& rep, const FFmpegCtx& ff, const std::string& path,
               const std::string& name, bool cut, double offset, double duration);

}  // namespace tarnovid
