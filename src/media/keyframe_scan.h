// Where the key frame before a point lies in a recording as the recorder sends it (an
// MPEG program stream), found by reading the stream's packet headers, without FFmpeg.
//
// A cut whose picture is copied must take in the key frame before its start, and FFmpeg
// entering a program stream, which has no index, begins with the first key frame after
// the point it enters at. Starting FFmpeg only to learn where the key frames lie costs
// about as much as a short cut itself (FFmpeg's start alone takes some 75 ms); reading
// the headers here takes a few milliseconds: a binary search over the file by the time
// stamps of its video packets, then a walk over the stretch before the point, reading
// only the first bytes of each picture to tell a key frame from the others.
//
// The answer is a hint for where to enter the recording: the cut checks which key frame
// FFmpeg began with, so a stream this reader misjudges costs time, never a frame.
//
// Thread-safety: no shared state; the file is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnovid {

// Reads at most this many bytes of a recording for one answer; a key frame that lies
// further back than that is left to FFmpeg to find.
inline constexpr std::uint64_t kMaxScanBytes = 64 << 20;

// The time of the last video key frame at or before `at` in the recording `path`, in
// seconds from the recording's first time stamp (the time FFmpeg's "-ss" counts). Nullopt
// when the file is not an MPEG-2 program stream with H.264 or H.265 video, its time
// stamps jump, no key frame lies before `at`, or finding it would take more than
// kMaxScanBytes.
std::optional<double> keyFrameBefore(const std::string& path, double at);
// The same for a recording held in memory.
std::optional<double> keyFrameBefore(std::span<const std::uint8_t> recording, double at);

}  // namespace tarnovid
