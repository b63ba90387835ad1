/*
 * Makes recordings for tests out of FFmpeg's synthetic sources and measures media files through
 * ffprobe and ffmpeg. recording() builds a file once per specification and keeps it in the build
 * tree. The default way encodes bare video and audio, then wraps them here, byte by byte, into a
 * program stream like a recorder's; the other ways leave the wrapping to FFmpeg. Marked recordings
 * carry the frame number in the picture and a beep each second, which decodedFrames() and
 * toneStarts() read back.
 */
#include "support/media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace tarnovid::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// One frame lasts 90000 / 25 = 3600 clock ticks, the same 40 ms as an audio chunk.
constexpr int kFps = 25;
constexpr int64_t kClock = 90000;         // MPEG system clock ticks a second
constexpr int64_t kStartPts = kClock;     // recorders rarely start at 0
constexpr std::size_t kAudioChunk = 320;  // 40 ms of 8 kHz A-law
// A PES length field has 16 bits and also counts up to 13 header bytes: 65013 still fits below
// 65536.
constexpr std::size_t kMaxPesData = 65000;

// Held over both the look for the file and its making, so two threads asking for the same
// recording do not build it twice. Other processes are kept apart by uniqueSuffix().
std::mutex genMu;  // one generation at a time within a process

// The process id separates test programs running side by side, the counter the calls within one,
// as in ".4711.0" and ".4711.1".
std::string uniqueSuffix() {
  static std::atomic<int> n{0};
  return "." + std::to_string(getpid()) + "." + std::to_string(n++);
}

bool readAll(const std::string& path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

void put16(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Spreads the 33-bit time over five bytes as 3, 15 and 15 bits, each group closed by a marker bit
// of 1. The leading 0x2 means a presentation time alone; putPes() changes it when a decoding time
// follows. 90000 gives 21 00 05 BF 21.
void putPts(Bytes& b, int64_t p) {
  b.push_back(uint8_t(0x21 | (((p >> 30) & 7) << 1)));
  b.push_back(uint8_t(p >> 22));
  b.push_back(uint8_t((((p >> 15) & 0x7f) << 1) | 1));
  b.push_back(uint8_t(p >> 7));
  b.push_back(uint8_t(((p & 0x7f) << 1) | 1));
}

// MPEG-2 pack header with the system clock reference `scr` (90 kHz, no extension).
void putPack(Bytes& b, int64_t scr) {
  const uint8_t h[] = {0, 0, 1, 0xba};
  b.insert(b.end(), h, h + 4);
  // The clock's 33 bits are cut differently from a PES time stamp: 3, 15 and 15 bits again, but
  // shifted to make room for the 01 prefix, with the markers in bit 2. 90000 gives 44 00 16 FC 84,
  // and the 01 after it is an extension of zero with its marker.
  b.push_back(uint8_t(0x44 | (((scr >> 30) & 7) << 3) | ((scr >> 28) & 3)));
  b.push_back(uint8_t(scr >> 20));
  b.push_back(uint8_t(0x04 | (((scr >> 15) & 0x1f) << 3) | ((scr >> 13) & 3)));
  b.push_back(uint8_t(scr >> 5));
  b.push_back(uint8_t(0x04 | ((scr & 0x1f) << 3)));
  b.push_back(0x01);
  // 20000 units make 1,000,000 bytes a second. The 22-bit value fills two bytes and six bits, and
  // the low two bits of the last byte are markers.
  const unsigned mux = 20000;  // in units of 50 bytes a second
  b.push_back(uint8_t(mux >> 14));
  b.push_back(uint8_t(mux >> 6));
  b.push_back(uint8_t(((mux & 0x3f) << 2) | 3));
  b.push_back(0xf8);  // no stuffing
}

// Program stream map: H.264 (0x1b) or H.265 (0x24) on stream 0xe0, G.711 A-law (0x90) on
// 0xc0.
void putMap(Bytes& b, Codec codec, bool audio) {
  // Each entry is a type, a stream number and a two-byte length of descriptors, here zero.
  Bytes es = {uint8_t(codec == Codec::h264 ? 0x1b : 0x24), 0xe0, 0, 0};
  if (audio) es.insert(es.end(), {0x90, 0xc0, 0, 0});
  Bytes body = {0xe0, 0xff, 0, 0};
  // This length covers the entries alone, the one written after the start code the whole body:
  // with audio 8 and 4 + 2 + 8 + 4 = 18.
  put16(body, unsigned(es.size()));
  body.insert(body.end(), es.begin(), es.end());
  body.insert(body.end(), {0, 0, 0, 0});  // CRC, not checked by readers of such streams
  b.insert(b.end(), {0, 0, 1, 0xbc});
  put16(b, unsigned(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

// One access unit as PES packets; only the first carries the time stamps (the decoding
// time stamp only where it differs).
void putPes(Bytes& b, uint8_t id, const uint8_t* data, std::size_t n, int64_t pts,
            int64_t dts = -1) {
  bool first = true;
  // A negative `dts` means that there is none. One equal to `pts` is left out, since readers then
  // take the presentation time for both.
  const bool withDts = dts >= 0 && dts != pts;
  // An empty unit still gets one packet with its time. A unit of 150000 bytes becomes packets of
  // 65000, 65000 and 20000.
  while (first || n > 0) {
    std::size_t chunk = std::min(n, kMaxPesData);
    b.insert(b.end(), {0, 0, 1, id});
    // The length counts what follows it: two flag bytes and the header length make 3, one time
    // stamp adds 5, two add 10.
    put16(b, unsigned(chunk + (first ? (withDts ? 13 : 8) : 3)));
    if (first && withDts) {
      b.insert(b.end(), {0x80, 0xc0, 10});
      putPts(b, pts);
      // putPts() has just added five bytes, so this is its first. The upper four bits must read 3
      // for a presentation time with a decoding time behind it, and 1 for the decoding time
      // itself; the lower four hold time bits and the marker and stay.
      b[b.size() - 5] = uint8_t((b[b.size() - 5] & 0x0f) | 0x30);
      putPts(b, dts);
      b[b.size() - 5] = uint8_t((b[b.size() - 5] & 0x0f) | 0x10);
    } else if (first) {
      b.insert(b.end(), {0x80, 0x80, 5});
      putPts(b, pts);
    } else {
      b.insert(b.end(), {0x80, 0, 0});
    }
    b.insert(b.end(), data, data + chunk);
    data += chunk;
    n -= chunk;
    first = false;
  }
}

// Splits an Annex B stream written with access unit delimiters into access units.
std::vector<std::pair<std::size_t, std::size_t>> accessUnits(const Bytes& v, Codec codec) {
  // The delimiter's start code and NAL header: type 9 in H.264, type 35 in H.265.
  const Bytes aud = codec == Codec::h264 ? Bytes{0, 0, 0, 1, 9} : Bytes{0, 0, 0, 1, 0x46, 1};
  // The delimiter's bytes cannot turn up inside coded data, because both codecs escape start codes
  // there. That makes a plain byte search enough.
  std::vector<std::size_t> starts;
  for (auto it = v.begin();;) {
    it = std::search(it, v.end(), aud.begin(), aud.end());
    if (it == v.end()) break;
    starts.push_back(std::size_t(it - v.begin()));
    // Steps off the match, or the next search would find the same one for ever.
    ++it;
  }
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // A unit reaches to the next delimiter, the last one to the end of the stream. Starts 0 and 900
  // in 1500 bytes give (0, 900) and (900, 600); a stream without delimiters gives no units.
  for (std::size_t i = 0; i < starts.size(); ++i)
    out.emplace_back(starts[i], (i + 1 < starts.size() ? starts[i + 1] : v.size()) - starts[i]);
  return out;
}

// The 40-byte file header in front of the stream tells readers that the audio on
// stream 0xc0 is G.711 rather than MPEG audio.
// `times`: the presentation and decoding time of each access unit in 90 kHz ticks from
// the first picture's presentation time, in decoding order, for pictures with B-frames; empty: one
// every frame, in order.
Bytes muxRecording(const Bytes& video, const Bytes& audio, const MediaSpec& spec,
                   const std::vector<std::pair<int64_t, int64_t>>& times) {
  Bytes b;
  if (spec.fileHeader) {
    b = {'I', 'M', 'K', 'H', 1, 1, 0, 0};
    b.resize(40, 0);
  }
  // The position in the audio is also its time, as A-law takes one byte a sample: byte 8000 lies
  // one second in.
  std::size_t a = 0;
  auto aus = accessUnits(video, spec.codec);
  for (std::size_t n = 0; n < aus.size(); ++n) {
    // Picture 25 gets 90000 + 25 * 3600 = 180000. This also serves pictures beyond the end of
    // `times`.
    int64_t t = kStartPts + int64_t(n) * kClock / kFps, dts = -1;
    if (n < times.size()) {
      t = kStartPts + times[n].first;
      // Decoding times relative to the first picture may be negative; the start offset of one
      // second lifts them above zero, where -1 cannot be mistaken for one.
      dts = kStartPts + times[n].second;
    }
    // The pack clock follows the decoding time where there is one, because with B-frames
    // presentation times jump back and forth while the clock must not.
    putPack(b, dts >= 0 ? dts : t);
    // Repeated every second, so that a reader starting in the middle soon learns the codecs. Audio
    // is listed only when there is some.
    if (n % kFps == 0) putMap(b, spec.codec, !audio.empty());
    putPes(b, 0xe0, video.data() + aus[n].first, aus[n].second, t, dts);
    // Audio up to the end of this frame, interleaved as a recorder would.
    while (a < audio.size() && int64_t(a) * kClock / 8000 <= int64_t(n + 1) * kClock / kFps) {
      // The comparison includes the frame's end, so picture 0 is followed by the chunks at 0 and
      // 320 bytes (0 and 3600 ticks) and each later one by a single chunk. The last chunk may be
      // shorter.
      std::size_t len = std::min(kAudioChunk, audio.size() - a);
      putPes(b, 0xc0, audio.data() + a, len, kStartPts + int64_t(a) * kClock / 8000);
      a += len;
    }
  }
  return b;
}

// Reports a failed run to the test at once, so callers need only pass the false on. "-y" keeps
// FFmpeg from asking about a file that exists.
bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  Status st = platform::run("ffmpeg", all);
  if (!st) ADD_FAILURE() << "ffmpeg for test media: " << st.error();
  return bool(st);
}

// Draws the frame number as 16 squares, white for a set bit.
std::string frameNumberFilter() {
  // The black bar comes first, so clear bits read as black whatever the picture shows there. Bit 0
  // is leftmost: frame 5 has white squares at x = 0 and x = 32. Commas inside the expression are
  // escaped, as a bare one would start the next filter. The picture must be at least 256 wide.
  std::string f = "drawbox=x=0:y=0:w=256:h=16:color=black:t=fill";
  for (int bit = 0; bit < 16; ++bit)
    f += ",drawbox=x=" + std::to_string(bit * 16) +
         ":y=0:w=16:h=16:color=white:t=fill:enable='bitand(n\\," + std::to_string(1 << bit) + ")'";
  return f;
}

std::vector<std::string> videoEncoder(const MediaSpec& spec) {
  const std::string key = std::to_string(spec.keyEvery * kFps);
  // A key frame exactly every keyEvery seconds, none in between.
  const std::string gop = "keyint=" + key + ":min-keyint=" + key + ":scenecut=0";
  // With B-frames the stream goes into a transport stream first, which keeps each
  // picture's times (and, unlike MP4 or Matroska, its parameter sets in the stream).
  const bool timed = spec.bframes > 0;
  // "aud=1" is what accessUnits() depends on: without delimiters it could not split the stream.
  if (spec.codec == Codec::h264)
    return {"-c:v",         "libx264",
            "-preset",      "veryfast",
            "-bf",          std::to_string(spec.bframes),
            "-x264-params", "aud=1:" + gop,
            "-f",           timed ? "mpegts" : "h264"};
  return {
      "-c:v",         "libx265",
      "-preset",      "veryfast",
      "-x265-params", "aud=1:bframes=" + std::to_string(spec.bframes) + ":log-level=error:" + gop,
      "-f",           timed ? "mpegts" : "hevc"};
}

double number(const std::string& s);

// A recording put together by FFmpeg's own muxers, in one run.
bool makeMuxedRecording(const MediaSpec& spec, const std::string& dest, const std::string& tmp) {
  const std::string key = std::to_string(spec.keyEvery * kFps), secs = std::to_string(spec.seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(spec.width) + "x" +
                                       std::to_string(spec.height) +
                                       ":rate=" + std::to_string(kFps)};
  if (spec.audio)
    args.insert(args.end(),
                {"-f", "lavfi", "-i",
                 spec.marked ? "aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.8*sin(2*PI*1000*t)"
                               "\\,0)':s=48000"
                             : "sine=frequency=440:sample_rate=48000"});
  // Placed after the inputs, the limit applies to the output and so ends both sources, which would
  // otherwise run on without end.
  args.insert(args.end(), {"-t", secs});
  if (spec.marked) args.insert(args.end(), {"-vf", frameNumberFilter()});
  args.insert(args.end(), {"-pix_fmt", "yuv420p"});
  // Same key frame spacing as in videoEncoder(), but no delimiters are asked for, since this
  // stream is not split here.
  const std::string gop = "keyint=" + key + ":min-keyint=" + key + ":scenecut=0";
  if (spec.codec == Codec::h264)
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf",
                             std::to_string(spec.bframes), "-x264-params", gop});
  else
    args.insert(args.end(),
                {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                 "log-level=error:bframes=" + std::to_string(spec.bframes) + ":" + gop});
  if (spec.audio) args.insert(args.end(), {"-c:a", spec.mux == Mux::ffmpegTs ? "aac" : "mp2"});
  // The format is named because FFmpeg could not tell it from a name ending in ".tmp".
  args.insert(args.end(), {"-f", spec.mux == Mux::ffmpegTs ? "mpegts" : "mpeg", tmp});
  if (!ffmpeg(args)) return false;
  std::error_code ec;
  // The final name appears only on a finished file. A rename within one folder is atomic, so
  // another test program finds either the whole recording or none.
  fs::rename(tmp, dest, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

bool makeRecording(const MediaSpec& spec, const std::string& dest) {
  std::string sfx = uniqueSuffix();
  if (spec.mux != Mux::recorder) return makeMuxedRecording(spec, dest, dest + sfx + ".tmp");
  std::string vPath = dest + sfx + ".es", aPath = dest + sfx + ".alaw";
  std::string secs = std::to_string(spec.seconds);
  std::vector<std::string> video = {"-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc2=size=" + std::to_string(spec.width) + "x" +
                                        std::to_string(spec.height) +
                                        ":rate=" + std::to_string(kFps),
                                    "-t",
                                    secs};
  if (spec.marked) video.insert(video.end(), {"-vf", frameNumberFilter()});
  video.insert(video.end(), {"-pix_fmt", "yuv420p"});
  for (const std::string& a : videoEncoder(spec)) video.push_back(a);
  const std::string tsPath = dest + sfx + ".ts";
  // The transport stream is a detour for B-frames only; without them the encoder writes the bare
  // stream straight away.
  video.push_back(spec.bframes > 0 ? tsPath : vPath);
  bool ok = ffmpeg(video);
  // Pictures with B-frames: their times as FFmpeg stored them, and the bare stream.
  std::vector<std::pair<int64_t, int64_t>> times;
  if (ok && spec.bframes > 0) {
    // Gives one line "pts,dts" for each packet in decoding order, the order in which accessUnits()
    // will list the pictures.
    std::istringstream lines(
        outputOf("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts,dts", "-of", "csv=p=0", tsPath}));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t comma = line.find(',');
      if (comma != std::string::npos)
        times.emplace_back(int64_t(number(line.substr(0, comma))),
                           int64_t(number(line.substr(comma + 1))));
    }
    // Measured from the first packet's presentation time, which turns 133200 and 126000 into 0 and
    // -7200, the form muxRecording() expects.
    const int64_t first = times.empty() ? 0 : times.front().first;
    for (auto& [pts, dts] : times) {
      pts -= first;
      dts -= first;
    }
    // Copying instead of encoding keeps the pictures as they are, so the n-th unit still belongs
    // to the n-th pair of times.
    ok = !times.empty() && ffmpeg({"-i", tsPath, "-c", "copy", "-f",
                                   spec.codec == Codec::h264 ? "h264" : "hevc", vPath});
    std::error_code ec;
    fs::remove(tsPath, ec);
  }
  const std::string sound = spec.marked
                                ? "aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.8*sin(2*PI*1000*t)"
                                  "\\,0)':s=8000"
                                : "sine=frequency=440:sample_rate=8000";
  if (ok && spec.audio)
    ok = ffmpeg({"-f", "lavfi", "-i", sound, "-t", secs, "-c:a", "pcm_alaw", "-f", "alaw", aPath});
  Bytes v, a;
  // Once a step has failed the later ones are skipped, but control still reaches the removal of
  // the two streams below.
  ok = ok && readAll(vPath, v) && (!spec.audio || readAll(aPath, a));
  std::error_code ec;
  fs::remove(vPath, ec);
  fs::remove(aPath, ec);
  if (!ok) return false;
  Bytes rec = muxRecording(v, a, spec, times);
  std::string tmp = dest + sfx + ".tmp";
  {
    // The inner block closes the file before it is renamed.
    std::ofstream f(tmp, std::ios::binary);
    f.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(rec.size()));
    // Flushing brings out a failed write, such as on a full disk, before the file could get its
    // final name.
    if (!f.flush()) return false;
  }
  fs::rename(tmp, dest, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// Text that is no number, such as ffprobe's "N/A" or an empty answer, counts as 0. Anything after
// the number, a line end for instance, is ignored.
double number(const std::string& s) {
  try {
    return std::stod(s);
  } catch (...) {
    return 0;
  }
}

// Ten seconds of H.264 with sound, a key frame every 2 seconds, 640x360 and no B-frames make
// "rec_10s_av_h264_k2_640x360.mpg". A new setting that changes the bytes must show in the name, or
// recording() would return a file made for another specification.
std::string cacheName(const MediaSpec& s) {
  std::string kind = !s.fileHeader ? "raw" : s.audio ? "av" : "v";
  return "rec_" + std::to_string(s.seconds) + "s_" + kind +
         (s.codec == Codec::h264 ? "_h264" : "_h265") + "_k" + std::to_string(s.keyEvery) +
         (s.marked ? "_marked_" : "_") + std::to_string(s.width) + "x" + std::to_string(s.height) +
         (s.mux == Mux::ffmpegPs   ? "_ffps_b" + std::to_string(s.bframes)
          : s.mux == Mux::ffmpegTs ? "_ffts_b" + std::to_string(s.bframes)
          : s.bframes > 0          ? "_b" + std::to_string(s.bframes)
                                   : "") +
         ".mpg";
}

}  // namespace

// Everything `program` writes to its standard output; empty when it fails.
std::string outputOf(const std::string& program, const std::vector<std::string>& args) {
  auto child = platform::Child::start(program, args, platform::Output::pipe);
  if (!child) return {};
  std::string out;
  char buf[65536];
  // The pipe is emptied before waiting: a child with more output than the pipe holds would block
  // on writing and never end.
  for (long n; (n = (*child)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  // Partial output of a failed program is dropped, so callers need to check only for empty text.
  if (!(*child)->wait()) return {};
  return out;
}

std::string recording(const MediaSpec& spec) {
  fs::path dir = fs::path(TARNOVID_BINARY_DIR) / "test-media";
  std::string path = (dir / cacheName(spec)).string();
  std::lock_guard<std::mutex> lk(genMu);
  std::error_code ec;
  // Files outlast the test run. After a change to how recordings are made, the old ones have to be
  // deleted before the change takes effect.
  if (fs::exists(path, ec)) return path;
  fs::create_directories(dir, ec);
  if (!makeRecording(spec, path)) {
    ADD_FAILURE() << "could not make the test recording " << path;
    return {};
  }
  return path;
}

std::string sampleRecording(int seconds, bool audio) {
  MediaSpec spec;
  spec.seconds = seconds;
  spec.audio = audio;
  return recording(spec);
}

std::string recordingWithUnreadableAudio(int seconds) {
  MediaSpec spec;
  spec.seconds = seconds;
  // Without the header a reader takes stream 0xc0 for MPEG audio and cannot make sense of the
  // G.711 bytes.
  spec.fileHeader = false;
  return recording(spec);
}

bool copyRecording(int seconds, const std::string& dest, bool audio) {
  std::string src = sampleRecording(seconds, audio);
  if (src.empty()) return false;
  std::error_code ec;
  // Tests get a file of their own to change or delete; the shared one in the cache stays as it
  // was.
  fs::copy_file(src, dest, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

MediaInfo probeMedia(const std::string& path) {
  MediaInfo info;
  // Compact output has one line per section, such as
  // "stream|codec_name=h264|codec_type=video|duration=10.0", which the loop cuts at the bars and
  // then at the first equals sign.
  const std::string out =
      outputOf("ffprobe", {"-v", "error", "-show_entries",
                           "stream=codec_type,codec_name,duration:format=format_name,duration",
                           "-of", "compact", path});
  if (out.empty()) return info;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> kv;
    std::istringstream fields(line);
    std::string section, field;
    std::getline(fields, section, '|');
    while (std::getline(fields, field, '|')) {
      auto eq = field.find('=');
      if (eq != std::string::npos) kv[field.substr(0, eq)] = field.substr(eq + 1);
    }
    if (section == "format") {
      // Only the format line sets `ok`, so a file ffprobe cannot open leaves the result at its
      // defaults.
      info.ok = true;
      info.format = kv["format_name"];
      info.duration = number(kv["duration"]);
    } else if (section == "stream" && kv["codec_type"] == "video" && info.videoCodec.empty()) {
      // Only the first stream of each kind counts, as the test for an empty codec name keeps later
      // ones out.
      info.videoCodec = kv["codec_name"];
      info.videoDuration = number(kv["duration"]);
    } else if (section == "stream" && kv["codec_type"] == "audio" && info.audioCodec.empty()) {
      info.audioCodec = kv["codec_name"];
    }
  }
  return info;
}

// Runs two programs over the file, one for the pixels and one for the times, and pairs their
// results by position.
std::vector<Frame> decodedFrames(const std::string& path) {
  // The corner with the squares, one byte of grey a pixel.
  constexpr std::size_t kW = 256, kH = 16;
  // "passthrough" stops FFmpeg from repeating or dropping pictures to even out the rate, which
  // would break the pairing with the times.
  const std::string pixels =
      outputOf("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                          "-vf", "crop=256:16:0:0", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const std::string times =
      outputOf("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                           "frame=best_effort_timestamp_time", "-of", "csv", path});
  std::vector<Frame> frames;
  std::istringstream lines(times);
  // Each picture takes 256 * 16 = 4096 bytes; an incomplete one at the end is left out.
  for (std::size_t at = 0; at + kW * kH <= pixels.size(); at += kW * kH) {
    Frame f;
    f.number = 0;
    for (std::size_t bit = 0; bit < 16; ++bit) {
      // Reads the middle of the square, away from edges that coding blurs: for bit 2 that is row
      // 8, column 40, byte 2088 of the picture.
      const auto grey = static_cast<unsigned char>(pixels[at + 8 * kW + bit * 16 + 8]);
      // Above 160 is a set bit, up to 96 a clear one. A grey in between makes the whole number -1,
      // since one doubtful bit leaves the frame unknown.
      if (grey > 160)
        f.number |= 1 << bit;
      else if (grey > 96)
        f.number = -1;
      if (f.number < 0) break;
    }
    // A frame's line is "frame,TIME"; lines of side data may follow it.
    std::string line;
    while (std::getline(lines, line) && line.rfind("frame,", 0) != 0) {
    }
    // Cuts off the six characters of "frame,", and the next line drops further fields:
    // "frame,1.040000" gives 1.04.
    line = line.size() > 6 ? line.substr(6) : "";
    f.time = number(line.substr(0, line.find(',')));
    frames.push_back(f);
  }
  return frames;
}

// Counts packets without decoding. Ignoring the edit list includes those that an MP4 file stores
// but tells players to skip. A failed ffprobe gives 0.
int storedVideoPackets(const std::string& path) {
  const std::string out =
      outputOf("ffprobe",
               {"-v", "error", "-ignore_editlist", "1", "-select_streams", "v:0", "-count_packets",
                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
  return int(number(out));
}

std::vector<double> toneStarts(const std::string& path) {
  constexpr int kRate = 8000;
  // Mixed to one channel at 8000 samples a second, so a sample's index divided by kRate is its
  // time from the first decoded sample.
  const std::string pcm = outputOf("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f",
                                              "s16le", "-ac", "1", "-ar", "8000", "-"});
  std::vector<double> starts;
  // Far enough back that a tone on the very first sample counts as a start.
  long last = -kRate;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    // Low byte first: 40 1F is 0x1F40, or 8000. The bytes go through unsigned char so that a high
    // bit in the low one does not spill into the upper half.
    const auto sample = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<unsigned char>(pcm[i]) | static_cast<unsigned char>(pcm[i + 1]) << 8));
    const long n = static_cast<long>(i / 2);
    // The tones are far louder than the coding noise, and half a second apart at least.
    if (std::abs(sample) > 8000 && n - last > kRate / 2) starts.push_back(double(n) / kRate);
    // Moves with every loud sample, so the quiet crossings within a tone start nothing new. A beep
    // from sample 8000 to about 8400 gives one start at 1.0, and the next at 16000 comes after a
    // gap well over 4000.
    if (std::abs(sample) > 8000) last = n;
  }
  return starts;
}

}  // namespace tarnovid::testing
