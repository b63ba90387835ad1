// Cutting video at the exact frame without re-encoding it as a whole.
//
// Copied video can only begin at a key frame, and recorders write one only every few
// seconds (smart codecs far less often). Three ways of cutting, from the best:
//
// - editListCut keeps the frames from the key frame before the start and writes an MP4
//   edit list that makes players begin presenting at the exact frame; the frames before
//   it stay in the file, unseen. FFmpeg's decoder and Chromium honour the edit list.
// - reencodeHeadCut re-encodes only the frames from the start to the next key frame and
//   copies the rest, so the file begins with the exact frame and needs no edit list (a
//   join can take such a file anywhere in its list; see merge.h).
// - keyframeCut begins at the key frame before the start and shows it: the file holds a
//   little more than asked (at most the frames of one key frame interval), but never less.
//
// A recording as the recorder sends it (an MPEG program or transport stream) has no index, and
// FFmpeg seeking in it lands on some key frame after the point. directEditListCut therefore enters
// it right before the key frame before the start, which it finds by reading the stream's packet
// headers itself (keyframe_scan.h), or a few seconds before the start in a recording it cannot read
// so; where that finds no key frame before the start, liftRecording copies the stretch from further
// before the start to the end of the interval, streams and timestamps unchanged, into a Matroska
// file, in which FFmpeg seeks to the key frame right before any point.
//
// Thread-safety: the functions share no state; each blocks while FFmpeg runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "util/result.h"

namespace tarnovid {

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
// run: entered directLeadIn(path, offset) before the offset, FFmpeg begins at the first
// key frame after that point, and every timestamp is moved back by the lead-in so that
// the offset becomes 0. It costs no more than a plain cut and a few milliseconds of
// reading. With pictures in decoding order (B-frames) the copy ends where the scan says
// it holds every picture of the interval (cutPoints' videoEnd). A recording whose
// pictures lack time stamps is cut instead from a copy of the stretch with a stamp on
// every picture (restampStretch), which is written first (a working file named by
// cutWorkPath(path, ...)). FFmpeg reports the key frame it began with; when that lies
// after the offset (the recording could not be read for its key frames, and none lies
// within kDirectLeadIn) the run is ended at once and the error is "ffmpeg: niciun cadru
// cheie inainte de inceput", and the cut must take the lifted way. The report's file is
// named by cutWorkPath(path, ...).
Result<std::size_t> directEditListCut(const FFmpegCtx& ff, const std::string& exe,
                                      const std::string& path, const std::string& out,
                                      double offset, double duration,
                                      const std::vector<std::size_t>& attempts);

// How far before the offset directEditListCut enters the recording: kKeyFrameMargin
// before the key frame before the offset (its decoding time) where cutPoints finds it, so that the
// cut carries no more hidden picture than that key frame brings; else kDirectLeadIn, which takes in
// a key frame where the recorder writes one every few seconds, as most do. Never more than the
// offset.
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

// Runs FFmpeg with `args`, which write the output `out`: success only when FFmpeg
// succeeded and `out` is still the regular file made for it and holds at least one byte
// ("fisier gol" otherwise). `out` is made here, new and empty, before FFmpeg opens it, so
// FFmpeg writes into a file of ours and not through anything planted under the name; a
// failed run leaves no `out`.
Status runForOutput(const FFmpegCtx& ff, const std::string& exe,
                    const std::vector<std::string>& args, const std::string& out);

// Runs FFmpeg through runForOutput with the arguments `build` makes for each of
// `attempts` (indices `build` understands: into codecOptions for a conversion or cut) in
// turn, until one writes `out`. Returns that
// attempt; else the last attempt's error ("fisier gol" when there is none), or
// Err::stopped() at once when a run was ended by ff's cancel, and the failure at once when
// FFmpeg could not be started (Err::notStarted).
Result<std::size_t> tryAttempts(const FFmpegCtx& ff, const std::string& exe, const std::string& out,
                                const std::vector<std::size_t>& attempts,
                                const std::function<std::vector<std::string>(std::size_t)>& build);

// Makes `path` a new empty file of ours (see runForOutput), for a second output of a run.
Status makeFresh(const std::string& path);

// Writes `text` into the new file `path` (a concat list of the program's own).
Status writeWorkFile(const std::string& path, const std::string& text);

}  // namespace tarnovid
