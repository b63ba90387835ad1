// Recordings for the tests, made with the real FFmpeg and cached in the build tree
// (TARNOVID_BINARY_DIR/test-media). Each file is made once and renamed into place when
// complete, so test programs running in parallel never read a half-written file.
//
// A recording is what a recorder sends: a 40-byte file header beginning with "IMKH",
// then an MPEG program stream with H.264 video (a 320x240 test picture with a running
// timer, 25 frames a second, a key frame every second, no B-frames) and, when asked for,
// G.711 A-law audio at 8 kHz. FFmpeg writes the two elementary streams; the program
// stream is put together here, since FFmpeg's own muxer cannot carry G.711.
//
// Thread-safety: all functions may be called from several threads and processes.
#pragma once

#include <string>

namespace tarnovid::testing {

// The path of a cached recording lasting `seconds` seconds. Fails the calling test
// (ADD_FAILURE) and returns the empty text when FFmpeg cannot make it.
std::string sampleRecording(int seconds, bool audio = true);

// A recording as above but without the file header, as some recorders send it. Its
// G.711 audio is then taken by FFmpeg for MPEG audio that it can neither decode nor
// copy into MP4; only the video can be kept.
std::string recordingWithUnreadableAudio(int seconds);

// Copies sampleRecording(seconds, audio) to `dest` (a writable place of the test's own).
// Returns false when that failed.
bool copyRecording(int seconds, const std::string& dest, bool audio = true);

// What ffprobe says about a file. ok is false when ffprobe could not read it.
struct MediaInfo {
  bool ok = false;
  std::string format;        // the container, as ffprobe names it ("mpeg", "mov,mp4,...")
  double duration = 0;       // seconds, of the container (AAC padding makes it a little
                             // longer than the picture)
  std::string videoCodec;    // "h264"; empty without a video stream
  double videoDuration = 0;  // seconds, of the video stream
  std::string audioCodec;    // "aac", "pcm_alaw", ...; empty without an audio stream
};
MediaInfo probeMedia(const std::string& path);

// The duration of one video frame of a sample recording, in seconds.
inline constexpr double kFrameSeconds = 1.0 / 25;

}  // namespace tarnovid::testing
