// The ways of cutting a recording at the exact frame without re-encoding it as a whole
// (editListCut, reencodeHeadCut, keyframeCut, directEditListCut, liftRecording). What each
// does, and the order the conversion tries them in, is told in docs/architecture.md
// ("Converting, cutting and joining"); every FFmpeg run goes through the attempt ladder
// of media/attempts.h and stops where it says.
//
// Thread-safety: the functions share no state; each blocks while FFmpeg runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/runner.h"
#include "media/attempts.h"
#include "util/result.h"
#include "util/temp_tag.h"

namespace tarnovid {

// A working file of a cut (or of a probe beside a recording) named after `path`, removed
// when the work ends: "<path>.<tag>.cut" + what (".mkv", ".txt", ".head.mp4", ...). The
// job's clean-up of a stopped or broken run knows such leftovers by their ".cut.".
inline std::string cutWorkPath(const std::string& path, std::string_view what) {
  return path + "." + tempTag() + ".cut" + std::string(what);
}

// What a cut reads: FFmpeg's input arguments, and the stretch of the input to keep.
struct CutSource {
  std::vector<std::string> input;  // "-i" and the path, with the options before it
  double start = 0;                // seconds, in the input's own timestamps
  double duration = 0;             // seconds; 0 keeps everything after start
  bool soundLost = false;          // the input holds the video alone: its sound was lost
};

// Each way writes `out` (an MP4 file) with the codec options of `attempts` (indices into
// codecOptions), tried in order, and returns the attempt that wrote a non-empty file.
// Errors: the last attempt's ("fisier gol" for an empty output), or Err::stopped(), which
// ends the work at once. Whatever fails leaves no `out` behind. Working files are named
// by cutWorkPath(work, ...) and removed at the end.
Result<std::size_t> editListCut(const FFmpegCtx& ff, const std::string& exe, const CutSource& src,
                                const std::string& out, const std::vector<std::size_t>& attempts);
Result<std::size_t> reencodeHeadCut(const FFmpegCtx& ff, const std::string& exe,
                                    const CutSource& src, const std::string& out,
                                    const std::vector<std::size_t>& attempts,
                                    const std::string& work);
Result<std::size_t> keyframeCut(const FFmpegCtx& ff, const std::string& exe, const CutSource& src,
                                const std::string& out, const std::vector<std::size_t>& attempts,
                                const std::string& work);

// The edit-list cut straight from a recording as the recorder sent it, in one FFmpeg
// run entered directLeadIn(path, offset) before the offset, its timestamps moved back so
// that the offset becomes 0 (a recording whose pictures lack time stamps is cut from a
// stamped copy of the stretch, restampStretch). When the key frame FFmpeg began with lies
// after the offset, the run is ended at once with "ffmpeg: niciun cadru cheie inainte de
// inceput", and the cut must take the lifted way. Its working files (FFmpeg's report, the
// stamped copy) are named by cutWorkPath(path, ...).
Result<std::size_t> directEditListCut(const FFmpegCtx& ff, const std::string& exe,
                                      const std::string& path, const std::string& out,
                                      double offset, double duration,
                                      const std::vector<std::size_t>& attempts);

// How far before the offset directEditListCut enters the recording: kKeyFrameMargin
// before the decoding time of the key frame before the offset where cutPoints finds it, so
// that the cut hides no more than that key frame brings; else kDirectLeadIn, which takes
// in a key frame where the recorder writes one every few seconds, as most do. Never more
// than the offset.
inline constexpr double kDirectLeadIn = 4;
inline constexpr double kKeyFrameMargin = 0.25;
double directLeadIn(const std::string& path, double offset);

// A recording's interval [offset, offset + duration] copied into the Matroska file
// `lift`, which the caller removes. The copy begins kLiftLeadIn before the offset when
// the recording has a key frame there, else at the recording's start; its timestamps
// count from the recording's start. When the recording's sound cannot be copied, the
// copy holds the video alone (soundLost).
inline constexpr double kLiftLeadIn = 15;
Result<CutSource> liftRecording(const FFmpegCtx& ff, const std::string& exe,
                                const std::string& path, const std::string& lift, double offset,
                                double duration);

}  // namespace tarnovid
