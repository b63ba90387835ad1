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

constexpr int kFps = 25;
constexpr int64_t kClock = 90000;         // MPEG system clock ticks a second
constexpr int64_t kStartPts = kClock;     // recorders rarely start at 0
constexpr std::size_t kAudioChunk = 320;  // 40 ms of 8 kHz A-law
constexpr std::size_t kMaxPesData = 65000;

std::mutex genMu;  // one generation at a time within a process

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
  b.push_back(uint8_t(0x44 | (((scr >> 30) & 7) << 3) | ((scr >> 28) & 3)));
  b.push_back(uint8_t(scr >> 20));
  b.push_back(uint8_t(0x04 | (((scr >> 15) & 0x1f) << 3) | ((scr >> 13) & 3)));
  b.push_back(uint8_t(scr >> 5));
  b.push_back(uint8_t(0x04 | ((scr & 0x1f) << 3)));
  b.push_back(0x01);
  const unsigned mux = 20000;  // in units of 50 bytes a second
  b.push_back(uint8_t(mux >> 14));
  b.push_back(uint8_t(mux >> 6));
  b.push_back(uint8_t(((mux & 0x3f) << 2) | 3));
  b.push_back(0xf8);  // no stuffing
}

// Program stream map: H.264 on stream 0xe0, G.711 A-law (0x90) on 0xc0.
void putMap(Bytes& b, bool audio) {
  Bytes es = {0x1b, 0xe0, 0, 0};
  if (audio) es.insert(es.end(), {0x90, 0xc0, 0, 0});
  Bytes body = {0xe0, 0xff, 0, 0};
  put16(body, unsigned(es.size()));
  body.insert(body.end(), es.begin(), es.end());
  body.insert(body.end(), {0, 0, 0, 0});  // CRC, not checked by readers of such streams
  b.insert(b.end(), {0, 0, 1, 0xbc});
  put16(b, unsigned(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

// One access unit as PES packets; only the first carries the time stamp.
void putPes(Bytes& b, uint8_t id, const uint8_t* data, std::size_t n, int64_t pts) {
  bool first = true;
  while (first || n > 0) {
    std::size_t chunk = std::min(n, kMaxPesData);
    b.insert(b.end(), {0, 0, 1, id});
    put16(b, unsigned(chunk + (first ? 8 : 3)));
    if (first) {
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
std::vector<std::pair<std::size_t, std::size_t>> accessUnits(const Bytes& v) {
  const uint8_t aud[] = {0, 0, 0, 1, 9};
  std::vector<std::size_t> starts;
  for (auto it = v.begin();;) {
    it = std::search(it, v.end(), aud, aud + 5);
    if (it == v.end()) break;
    starts.push_back(std::size_t(it - v.begin()));
    ++it;
  }
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < starts.size(); ++i)
    out.emplace_back(starts[i], (i + 1 < starts.size() ? starts[i + 1] : v.size()) - starts[i]);
  return out;
}

// The 40-byte file header in front of the stream tells readers that the audio on
// stream 0xc0 is G.711 rather than MPEG audio.
Bytes muxRecording(const Bytes& video, const Bytes& audio, bool fileHeader) {
  Bytes b;
  if (fileHeader) {
    b = {'I', 'M', 'K', 'H', 1, 1, 0, 0};
    b.resize(40, 0);
  }
  std::size_t a = 0;
  auto aus = accessUnits(video);
  for (std::size_t n = 0; n < aus.size(); ++n) {
    int64_t t = kStartPts + int64_t(n) * kClock / kFps;
    putPack(b, t);
    if (n % kFps == 0) putMap(b, !audio.empty());
    putPes(b, 0xe0, video.data() + aus[n].first, aus[n].second, t);
    // Audio up to the end of this frame, interleaved as a recorder would.
    while (a < audio.size() && int64_t(a) * kClock / 8000 <= int64_t(n + 1) * kClock / kFps) {
      std::size_t len = std::min(kAudioChunk, audio.size() - a);
      putPes(b, 0xc0, audio.data() + a, len, kStartPts + int64_t(a) * kClock / 8000);
      a += len;
    }
  }
  return b;
}

bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  Status st = platform::run("ffmpeg", all);
  if (!st) ADD_FAILURE() << "ffmpeg for test media: " << st.error();
  return bool(st);
}

bool makeRecording(int seconds, bool audio, bool fileHeader, const std::string& dest) {
  std::string sfx = uniqueSuffix();
  std::string vPath = dest + sfx + ".h264", aPath = dest + sfx + ".alaw";
  std::string secs = std::to_string(seconds);
  bool ok = ffmpeg({"-f",       "lavfi",    "-i",           "testsrc2=size=320x240:rate=25",
                    "-t",       secs,       "-c:v",         "libx264",
                    "-preset",  "veryfast", "-g",           "25",
                    "-bf",      "0",        "-x264-params", "aud=1",
                    "-pix_fmt", "yuv420p",  "-f",           "h264",
                    vPath});
  if (ok && audio)
    ok = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", secs, "-c:a",
                 "pcm_alaw", "-f", "alaw", aPath});
  Bytes v, a;
  ok = ok && readAll(vPath, v) && (!audio || readAll(aPath, a));
  std::error_code ec;
  fs::remove(vPath, ec);
  fs::remove(aPath, ec);
  if (!ok) return false;
  Bytes rec = muxRecording(v, a, fileHeader);
  std::string tmp = dest + sfx + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f.write(reinterpret_cast<const char*>(rec.data()), std::streamsize(rec.size()));
    if (!f.flush()) return false;
  }
  fs::rename(tmp, dest, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

double number(const std::string& s) {
  try {
    return std::stod(s);
  } catch (...) {
    return 0;
  }
}

std::string cachedRecording(int seconds, bool audio, bool fileHeader) {
  fs::path dir = fs::path(TARNOVID_BINARY_DIR) / "test-media";
  std::string kind = !fileHeader ? "raw" : audio ? "av" : "v";
  std::string path = (dir / ("rec_" + std::to_string(seconds) + "s_" + kind + ".mpg")).string();
  std::lock_guard<std::mutex> lk(genMu);
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  fs::create_directories(dir, ec);
  if (!makeRecording(seconds, audio, fileHeader, path)) {
    ADD_FAILURE() << "could not make the test recording " << path;
    return {};
  }
  return path;
}

}  // namespace

std::string sampleRecording(int seconds, bool audio) {
  return cachedRecording(seconds, audio, true);
}

std::string recordingWithUnreadableAudio(int seconds) {
  return cachedRecording(seconds, true, false);
}

bool copyRecording(int seconds, const std::string& dest, bool audio) {
  std::string src = sampleRecording(seconds, audio);
  if (src.empty()) return false;
  std::error_code ec;
  fs::copy_file(src, dest, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

MediaInfo probeMedia(const std::string& path) {
  MediaInfo info;
  auto child = platform::Child::start(
      "ffprobe",
      {"-v", "error", "-show_entries",
       "stream=codec_type,codec_name,duration:format=format_name,duration", "-of", "compact", path},
      platform::Output::pipe);
  if (!child) return info;
  std::string out;
  char buf[4096];
  for (long n; (n = (*child)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  if (!(*child)->wait()) return info;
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
      info.ok = true;
      info.format = kv["format_name"];
      info.duration = number(kv["duration"]);
    } else if (section == "stream" && kv["codec_type"] == "video" && info.videoCodec.empty()) {
      info.videoCodec = kv["codec_name"];
      info.videoDuration = number(kv["duration"]);
    } else if (section == "stream" && kv["codec_type"] == "audio" && info.audioCodec.empty()) {
      info.audioCodec = kv["codec_name"];
    }
  }
  return info;
}

}  // namespace tarnovid::testing
