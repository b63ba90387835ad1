// Where the key frame before a point lies in a recording as the recorder sends it (an
// MPEG program stream or transport stream), found by reading the stream's packet
// headers and the first bytes of its pictures, without FFmpeg.
//
// A cut whose picture is copied must take in the key frame before its start, and FFmpeg
// entering a stream without an index begins with the first key frame after the point it
// enters at. Starting FFmpeg only to learn where the key frames lie costs about as much
// as a short cut itself (FFmpeg's start alone takes some 75 ms); reading the headers here
// takes 2 to 40 ms: a binary search over the file by the time stamps of its video
// packets, then a walk over the stretch before the point that splits the video into
// pictures (H.264 or H.265, by their NAL units) and tells a key frame (an IDR or IRAP
// picture, or an H.264 picture with a recovery point) from the others.
//
// Pictures may come in decoding order (B-frames), and a program stream may carry a time
// stamp only on some of its packets (FFmpeg's own muxer writes one only on a packet in
// which a picture begins). A picture without a stamp has its presentation time worked
// out from the stream's own order (the picture order count of its slice header) between
// the stamped pictures around it. FFmpeg copies such pictures with times of its own
// guessing, which breaks the picture of a copy; restampStretch writes the stretch of a
// cut anew with a stamp on every picture, for FFmpeg to cut from.
//
// The answers are hints for where to enter the recording: the cut checks which key frame
// FFmpeg began with, so a stream this reader misjudges costs time, never a frame.
//
// Thread-safety: no shared state; the file is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/result.h"

namespace tarnovid {

// Reads at most this many bytes of a recording for one answer; a key frame that lies
// further back than that is left to FFmpeg to find.
inline constexpr std::uint64_t kMaxScanBytes = 64 << 20;

// Where a cut of [start, end] enters a recording. Times are seconds from the recording's
// first time stamp (the time FFmpeg's "-ss" counts).
struct CutPoints {
  double key = 0;    // the presentation time of the last key frame at or before start
  double enter = 0;  // its decoding time: FFmpeg entering at or before it begins with it
  // With pictures in decoding order, FFmpeg ends a copy by decoding time: a copy ended at
  // the interval's end lacks pictures of it that are decoded later, or holds pictures
  // after it decoded before. This is the decoding time up to which the copy holds every
  // picture of the interval and the pictures they are decoded from (half a picture after
  // the last of them); nullopt: the interval's end itself (pictures in presentation order).
  std::optional<double> videoEnd;
  // Some picture near the start carries no time stamp: FFmpeg would copy the stretch with
  // times of its own guessing. The cut is made from restampStretch's copy instead.
  bool restamp = false;
};

// The cut points of [start, end] in the recording `path`. Nullopt when the file is not an
// MPEG program or transport stream with H.264 or H.265 video, its time stamps jump, no
// key frame lies before `start`, or finding it would take more than kMaxScanBytes.
std::optional<CutPoints> cutPoints(const std::string& path, double start, double end);

// The time of the last video key frame at or before `at` (cutPoints' key).
std::optional<double> keyFrameBefore(const std::string& path, double at);
// The same for a recording held in memory.
std::optional<double> keyFrameBefore(std::span<const std::uint8_t> recording, double at);

// What restampStretch's copy holds: time stamps count kRestampBase seconds more than the
// recording's own (so that the sound before its first picture keeps stamps >= 0).
inline constexpr double kRestampBase = 10;
// Writes into the new file `dest` an MPEG-2 program stream holding the recording's
// pictures from the key frame before `start` to the last one the interval's pictures are
// decoded from, in decoding order, every one with its presentation and decoding time
// stamp, and its sound from a second before that key frame to a second after `end`, as
// it was. The recording's file header (the bytes before its first pack, which tell
// FFmpeg what its sound is) comes first. Returns the decoding time, in the copy's count,
// half a picture after its last picture (where a copy of it ends). Errors when the
// stretch cannot be read so (not a program stream, a picture whose time cannot be worked
// out, a write failure).
Result<double> restampStretch(const std::string& path, double start, double end,
                              const std::string& dest);
Result<double> restampStretch(std::span<const std::uint8_t> recording, double start, double end,
                              const std::string& dest);

}  // namespace tarnovid
