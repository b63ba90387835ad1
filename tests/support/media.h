// Recordings for the tests, made with the real FFmpeg and cached in the build tree
// (TARNOVID_BINARY_DIR/test-media). Each file is made once and renamed into place when
// complete, so test programs running in parallel never read a half-written file.
//
// A recording is what a recorder sends: a 40-byte file header beginning with "IMKH",
// then an MPEG program stream with H.264 or H.265 video (a test picture, 25 frames a
// second, a key frame every second unless asked otherwise, no B-frames, parameter sets
// before every key frame as cameras send them) and, when asked for, G.711 A-law audio at
// 8 kHz. FFmpeg writes the elementary streams; the program stream is put together here,
// since FFmpeg's own muxer cannot carry G.711.
//
// A marked recording carries its own clock, so that a test can tell exactly which frame
// a player shows and whether the sound is in step: the number of each frame (counted from
// 0 at the start of the recording) is drawn as 16 black or white squares of 16x16 pixels
// in the top left corner, lowest bit first, and the sound is silent but for a 50 ms tone
// at the start of every whole second of the recording.
//
// Thread-safety: all functions may be called from several threads and processes.
#pragma once

#include <string>
#include <vector>

namespace tarnovid::testing {

enum class Codec { h264, h265 };

// Who puts the streams together: this file, as recorders do (G.711 sound, a time stamp on
// every picture, pictures in presentation order), or FFmpeg's own muxers, which write a
// time stamp only on a packet in which a picture begins: an MPEG-1 program stream ("-f
// mpeg", MPEG audio) or a transport stream ("-f mpegts", AAC). With B-frames this file's
// muxer writes each picture's presentation and decoding time stamp.
enum class Mux { recorder, ffmpegPs, ffmpegTs };

struct MediaSpec {
  int seconds = 4;
  bool audio = true;
  Codec codec = Codec::h264;
  int keyEvery = 1;     // seconds from one key frame to the next
  bool marked = false;  // frame numbers in the picture, a tone each second
  int width = 320;      // at least 256 when marked
  int height = 240;
  bool fileHeader = true;  // without it the audio is taken for MPEG audio (see below)
  Mux mux = Mux::recorder;
  int bframes = 0;  // B-frames between the others (pictures then come in decoding order)
};

// The path of a cached recording made to `spec`. Fails the calling test (ADD_FAILURE) and
// returns the empty text when FFmpeg cannot make it.
std::string recording(const MediaSpec& spec);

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

// Everything `program` writes to its standard output; empty when it fails.
std::string outputOf(const std::string& program, const std::vector<std::string>& args);

// The duration of one video frame of a sample recording, in seconds.
inline constexpr double kFrameSeconds = 1.0 / 25;

// One picture as FFmpeg's decoder presents it: the frame number drawn into it (-1 when
// the squares cannot be read) and its presentation time in seconds.
struct Frame {
  int number = -1;
  double time = 0;
};
// Every picture of the first video stream of a marked file, in presentation order.
std::vector<Frame> decodedFrames(const std::string& path);

// The number of packets of the first video stream the file stores, counting those an
// MP4 edit list hides (FFmpeg's own reader drops all but the few a decoder needs).
int storedVideoPackets(const std::string& path);

// The times (seconds into the file) at which the marked tones of the first audio stream
// begin.
std::vector<double> toneStarts(const std::string& path);

}  // namespace tarnovid::testing
