// The pieces every FFmpeg command of the download job is made of: what FFmpeg may read,
// the codec options of the three conversion attempts, and times as FFmpeg reads them.
// FFmpeg's own report of the packets of a stream is read by media/framecrc.h.
//
// A downloaded recording comes from the recorder and is never trusted to name its own
// format: FFmpeg probes its bytes, and a "recording" that is a playlist, a DASH manifest
// or a concat list would make FFmpeg read other files (or addresses) and copy them into
// the output. Its input is therefore limited to the container formats recorders write,
// and to local files. Files the program wrote itself are read with their format named.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/framecrc.h"

namespace tarnovid {

// The demuxers a downloaded recording may be read with: MPEG program and transport
// streams, MP4/QuickTime, Matroska, AVI and bare H.264/H.265 streams.
inline constexpr const char* kRecordingFormats = "mpeg,mpegts,mov,matroska,avi,h264,hevc";

// "-i" and path, preceded by the options that keep FFmpeg to kRecordingFormats and to
// local files.
std::vector<std::string> recordingInput(const std::string& path);
// "-i" and path for a file this program wrote in `format` ("mov", "matroska").
std::vector<std::string> ownInput(const std::string& format, const std::string& path);
// "-i" and the path of a join's concat list, whose parts must be MP4 files: FFmpeg reads
// the list and the files it names, and nothing else.
std::vector<std::string> concatInput(const std::string& list);

// The text of a concat list naming `files` in order, each by its absolute path.
std::string concatList(const std::vector<std::string>& files);

// The codec options of the conversion attempts, tried in order: video copied and audio
// to AAC; every stream as it is; video alone (the only one without sound).
inline constexpr std::size_t kVideoOnly = 2;
const std::vector<std::string>& codecOptions(std::size_t attempt);

// The end of every command that writes an MP4 file: its options and path. Every such file
// counts video time in the same units (90 kHz, as MPEG streams do), since FFmpeg's concat
// demuxer joins parts correctly only when their streams share their time base.
std::vector<std::string> mp4Output(const std::string& path);

// Seconds with three decimals, as FFmpeg reads times ("300.000").
std::string seconds(double s);

}  // namespace tarnovid
