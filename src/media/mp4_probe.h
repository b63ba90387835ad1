// What an MP4 file holds, read from its boxes without FFmpeg (the Windows build carries
// ffmpeg.exe alone): its tracks, the kind of each, and how long each plays. The job reads
// back every MP4 it wrote before it calls the file done; the report reads the length.
//
// Also what a recording as the recorder sent it is (program stream, transport stream),
// told by its first bytes, so that a recording kept unconverted is named for what it is.
//
// Thread-safety: pure functions over bytes, and readers that only read the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tarnovid {

struct Mp4Track {
  std::string handler;        // "vide", "soun", ...
  double duration = 0;        // seconds as played: its edit list's, else its media's
  std::uint64_t samples = 0;  // packets stored
};

struct Mp4Info {
  std::vector<Mp4Track> tracks;
  bool has(std::string_view handler) const;
  // The duration of the first track of `handler`; 0 without one.
  double duration(std::string_view handler) const;
};

// Reads the "moov" box of the MP4 file `path` (it must begin with "ftyp"). Errors:
// "nu e un fisier mp4" for anything else, a truncated or malformed box tree, or the
// read's error.
Result<Mp4Info> probeMp4(const std::string& path);
// The same from the bytes of a "moov" box's contents (after its eight-byte header).
Result<Mp4Info> parseMoov(std::span<const std::uint8_t> moov);

// What the recorder's bytes are, told by their start (after the 40-byte "IMKH" file
// header some recorders put in front).
enum class RecordingKind { programStream, transportStream, mp4, unknown };
RecordingKind recordingKind(const std::string& path);
RecordingKind recordingKind(std::span<const std::uint8_t> head);
// The extension a recording of that kind is kept under: ".mpg", ".ts", ".mp4", ".bin".
std::string_view keptExtension(RecordingKind k);
// The words for it in a log line: "program stream MPEG", "transport stream MPEG", ...
std::string_view kindWords(RecordingKind k);

}  // namespace tarnovid
