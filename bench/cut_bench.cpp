// bench_cut: the time of Tarnovid's exact cut against the plain key frame cut it replaced
// (one FFmpeg run, "-ss" before "-i" on the recording as fetched), which frame each one
// begins with, and how much picture the exact cut keeps hidden before its start.
//
//   bench_cut [--reps N] [--keys S,S,...] [--keep DIR]   (default: --reps 5 --keys 2,10,20)
//   bench_cut --streams [--reps N] [--keep DIR]
//   bench_cut --player-files DIR
//
// For each key frame spacing the recording is a marked 10-minute 1280x720 H.264 program
// stream with G.711 sound, as recorders send it (tests/support/media.h), made once into
// the build tree. For each cut the two ways run alternately, N times each, on a fresh copy
// of the recording (the copy is not timed); the best run of each is compared, every
// spacing side by side. --keep DIR leaves the last output of each way there, for a look
// in a player.
//
// --streams (also run after the tables above) compares the two on the streams cameras
// record and FFmpeg's own muxers put together: 95 s 1280x720 recordings with a key frame
// every 10 s, H.265 in an MPEG-1 program stream with MPEG audio, H.264 with 2 B-frames in
// one, H.265 with B-frames in a transport stream with AAC; the cut 60 s from 5 s in (a
// key frame 5 s before the start) and 30 s from 42.52 s in. It reports the worst ratio of
// the exact cut's time to the key frame cut's across them.
//
// --player-files DIR writes small files made by every way of cutting and joining into DIR
// instead, for bench/cut_player.js to look at in Chromium: from a marked 30 s 320x240
// recording with a key frame every 10 s, cut from 13.28 s (frame 332) for 10 s.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg/runner.h"
#include "job/merge.h"
#include "job/trim.h"
#include "media/cut.h"
#include "media/keyframe_scan.h"
#include "platform/process.h"
#include "support/media.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnovid;

struct Cut {
  const char* name;
  double offset, duration;
};

// Cuts as the clamp asks for them: the first recording of an interval loses its start,
// the last its end; a short interval may lie anywhere. Each start lies 0.52 s after a
// whole ten seconds or 5.52 s after one: with a key frame every 10 s the second lies
// beyond the fixed lead-in the cut used before it read the recording for its key frames
// (see src/media/cut.h); with one every 20 s some lie 15.52 s after theirs.
const Cut kCuts[] = {
    {"start cut, 5 min kept", 300.52, 299.48},
    {"start cut, 5 min kept, 5.5 s after 10 s", 305.52, 294.48},
    {"end cut, 5 min kept", 0, 300},
    {"short, near the end", 570.52, 29},
    {"short, near the end, 5.5 s after 10 s", 575.52, 24},
    {"short, in the middle", 120.52, 60},
};

Reporter quietReporter();

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The key frame cut as the program made it before: one FFmpeg run.
double plainCut(const std::string& in, const std::string& out, const Cut& c) {
  char ss[32], t[32];
  std::snprintf(ss, sizeof ss, "%.3f", c.offset);
  std::snprintf(t, sizeof t, "%.3f", c.duration);
  auto t0 = std::chrono::steady_clock::now();
  Status st =
      platform::run("ffmpeg", {"-y", "-ss", ss, "-i", in, "-t", t, "-c:v", "copy", "-c:a", "aac",
                               "-b:a", "64k", "-avoid_negative_ts", "make_zero", out});
  double s = since(t0);
  if (!st) std::fprintf(stderr, "plain cut: %s\n", st.error().c_str());
  return st ? s : -1;
}

double exactCut(const std::string& in, const std::string& out, const Cut& c) {
  std::error_code ec;
  fs::copy_file(in, out, fs::copy_options::overwrite_existing, ec);
  if (ec) return -1;
  auto t0 = std::chrono::steady_clock::now();
  Status st = trimFile(quietReporter(), FFmpegCtx{}, out, c.offset, c.duration);
  double s = since(t0);
  if (!st) std::fprintf(stderr, "exact cut: %s\n", st.error().c_str());
  return st ? s : -1;
}

// The number of the first frame shown, its time, and the length of the picture.
std::string firstFrame(const std::vector<testing::Frame>& f) {
  if (f.empty()) return "no picture";
  char buf[96];
  std::snprintf(buf, sizeof buf, "frame %d at %.3f s, %.2f s of picture", f.front().number,
                f.front().time, f.back().time - f.front().time + testing::kFrameSeconds);
  return buf;
}

Reporter quietReporter() {
  Reporter rep;
  rep.setProg = [](const std::function<void(Progress&)>&) {};
  rep.stopRequested = [] { return false; };
  return rep;
}

// The real FFmpeg without the runs that name `refused` in their arguments.
class Refusing final : public FFmpegRunner {
 public:
  explicit Refusing(std::string refused) : refused_(std::move(refused)) {}
  std::string find() const override { return systemFFmpeg().find(); }
  Status run(const std::string& exe, const std::vector<std::string>& args,
             const CancelFn& cancel) const override {
    for (const std::string& a : args)
      if (a.find(refused_) != std::string::npos) return Err("exit status 1");
    return systemFFmpeg().run(exe, args, cancel);
  }

 private:
  std::string refused_;
};

bool cutCopy(const std::string& rec, const fs::path& out, const FFmpegCtx& ff, double offset,
             double duration) {
  std::error_code ec;
  fs::copy_file(rec, out, fs::copy_options::overwrite_existing, ec);
  Status st = ec ? Status(Err(ec.message())) : trimFile(quietReporter(), ff, out, offset, duration);
  if (!st) std::fprintf(stderr, "%s: %s\n", out.c_str(), st.error().c_str());
  return bool(st);
}

int playerFiles(const fs::path& dir) {
  fs::create_directories(dir);
  testing::MediaSpec spec;
  spec.seconds = 30;
  spec.keyEvery = 10;
  spec.marked = true;
  const std::string rec = testing::recording(spec);
  spec.seconds = 4;
  const std::string shortRec = testing::recording(spec);
  if (rec.empty() || shortRec.empty()) return 1;
  // The edit-list way refused by its "-ss" at the start itself; the head's encoders.
  Refusing noEditList("13.280"), noEncoder("libx26");
  bool ok = cutCopy(rec, dir / "editlist.mp4", FFmpegCtx{}, 13.28, 10) &&
            cutCopy(rec, dir / "plain.mp4", FFmpegCtx{}, 0, 0);
  // The fallbacks, made directly from a lifted copy.
  const std::string lifted = (dir / "rec.mpg").string();
  fs::copy_file(rec, lifted, fs::copy_options::overwrite_existing);
  const std::string exe = systemFFmpeg().find();
  const std::string liftedCopy = (dir / "rec.mkv").string();
  Result<CutSource> src = liftRecording(FFmpegCtx{}, exe, lifted, liftedCopy, 13.28, 10);
  ok = ok && src &&
       reencodeHeadCut(FFmpegCtx{}, exe, *src, (dir / "reencoded.mp4").string(), {0}, lifted) &&
       keyframeCut(FFmpegCtx{}, exe, *src, (dir / "keyframe.mp4").string(), {0}, lifted);
  fs::remove(lifted);
  fs::remove(liftedCopy);
  // Joins of parts cut as the job cuts them: an edit-list part first and one later.
  for (const char* way : {"join", "join-noencoder"}) {
    std::vector<std::string> parts;
    const double cuts[][2] = {{13.28, 5}, {0, 0}, {13.28, 5}, {0, 3}};
    for (std::size_t k = 0; k < 4 && ok; ++k) {
      parts.push_back((dir / ("part" + std::to_string(k) + ".mp4")).string());
      ok = cutCopy(k == 1 ? shortRec : rec, parts.back(), FFmpegCtx{}, cuts[k][0], cuts[k][1]);
    }
    const FFmpegCtx ff = std::string(way) == "join" ? FFmpegCtx{} : FFmpegCtx{&noEncoder, {}};
    const std::string name = std::string(way) + ".mp4";
    ok = ok && mergeFiles(ff, parts, (dir / name).string(), name);
    for (const std::string& p : parts) fs::remove(p);
  }
  if (!ok) std::fprintf(stderr, "could not make every file\n");
  return ok ? 0 : 1;
}

// The exact cut against the key frame cut on the streams FFmpeg's muxers make.
int streams(int reps, const std::string& keep) {
  struct Stream {
    const char* name;
    testing::Codec codec;
    testing::Mux mux;
    int bframes;
  } kStreams[] = {
      {"H.265, program stream, MPEG audio", testing::Codec::h265, testing::Mux::ffmpegPs, 4},
      {"H.264, 2 B-frames, program stream, MPEG audio", testing::Codec::h264,
       testing::Mux::ffmpegPs, 2},
      {"H.265, transport stream, AAC", testing::Codec::h265, testing::Mux::ffmpegTs, 4},
  };
  const Cut kStreamCuts[] = {{"60 s from 5 s", 5, 60}, {"30 s from 42.52 s", 42.52, 30}};
  const fs::path dir = fs::path(TARNOVID_BINARY_DIR) / "bench-cut";
  fs::create_directories(dir);
  std::printf(
      "\n95 s 1280x720, key frame every 10 s, best of %d\n\n"
      "| recording | cut | key frame cut | exact cut | ratio | exact cut begins |\n"
      "|---|---|---|---|---|---|\n",
      reps);
  double worst = 0;
  for (const Stream& st : kStreams) {
    testing::MediaSpec spec;
    spec.seconds = 95;
    spec.width = 1280;
    spec.height = 720;
    spec.keyEvery = 10;
    spec.marked = true;
    spec.codec = st.codec;
    spec.mux = st.mux;
    spec.bframes = st.bframes;
    std::fprintf(stderr, "making or finding the recording: %s...\n", st.name);
    const std::string rec = testing::recording(spec);
    if (rec.empty()) return 1;
    for (const Cut& c : kStreamCuts) {
      const std::string plain = (dir / "plain_stream.mp4").string();
      const std::string exact = (dir / "exact_stream.mp4").string();
      double p = 1e9, e = 1e9;
      for (int r = 0; r < reps; ++r) {
        const double pr = plainCut(rec, plain, c), er = exactCut(rec, exact, c);
        if (pr < 0 || er < 0) return 1;
        p = std::min(p, pr);
        e = std::min(e, er);
      }
      worst = std::max(worst, e / p);
      if (!keep.empty())
        fs::copy_file(exact,
                      fs::path(keep) / (std::to_string(&st - kStreams) + "_" +
                                        std::to_string(&c - kStreamCuts) + ".mp4"),
                      fs::copy_options::overwrite_existing);
      std::printf("| %s | %s | %.2f s | %.2f s | %.2f | %s |\n", st.name, c.name, p, e, e / p,
                  firstFrame(testing::decodedFrames(exact)).c_str());
      fs::remove(plain);
      fs::remove(exact);
    }
  }
  std::printf("\nworst ratio of the exact cut to the key frame cut: %.2f\n", worst);
  return 0;
}

struct Figures {
  double plain = 1e9, exact = 1e9, scan = 1e9;  // best times, s
  std::string plainBegins, exactBegins;
  double hidden = 0;  // s of picture the exact cut stores before its start
};

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::vector<int> keys = {2, 10, 20};
  std::string keep;
  bool onlyStreams = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--keys") && i + 1 < argc) {
      keys.clear();
      for (const char* k = argv[++i]; *k; ++k) {
        keys.push_back(std::atoi(k));
        while (k[1] && *k != ',') ++k;
      }
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep = argv[++i];
    } else if (!std::strcmp(argv[i], "--streams")) {
      onlyStreams = true;
    } else if (!std::strcmp(argv[i], "--player-files") && i + 1 < argc) {
      return playerFiles(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_cut [--reps N] [--keys S,S,...] [--keep DIR]\n"
                   "       bench_cut --streams [--reps N] [--keep DIR]\n"
                   "       bench_cut --player-files DIR\n");
      return 2;
    }
  }
  if (!keep.empty()) fs::create_directories(keep);
  if (onlyStreams) return streams(reps, keep);
  const fs::path dir = fs::path(TARNOVID_BINARY_DIR) / "bench-cut";
  fs::create_directories(dir);
  if (!keep.empty()) fs::create_directories(keep);

  // figures[cut][spacing]
  std::vector<std::vector<Figures>> figures(std::size(kCuts), std::vector<Figures>(keys.size()));
  for (std::size_t k = 0; k < keys.size(); ++k) {
    testing::MediaSpec spec;
    spec.seconds = 600;
    spec.width = 1280;
    spec.height = 720;
    spec.keyEvery = keys[k];
    spec.marked = true;
    std::fprintf(stderr, "making or finding the recording with a key frame every %d s...\n",
                 keys[k]);
    const std::string rec = testing::recording(spec);
    if (rec.empty()) return 1;
    for (std::size_t n = 0; n < std::size(kCuts); ++n) {
      const Cut& c = kCuts[n];
      Figures& f = figures[n][k];
      const std::string tag = std::to_string(keys[k]) + "_" + std::to_string(n) + ".mp4";
      const std::string plain = (dir / ("plain" + tag)).string();
      const std::string exact = (dir / ("exact" + tag)).string();
      for (int r = 0; r < reps; ++r) {
        double p = plainCut(rec, plain, c), e = exactCut(rec, exact, c);
        if (p < 0 || e < 0) return 1;
        f.plain = std::min(f.plain, p);
        f.exact = std::min(f.exact, e);
        auto t0 = std::chrono::steady_clock::now();
        const bool found = c.offset > 0 && keyFrameBefore(rec, c.offset);
        if (found) f.scan = std::min(f.scan, since(t0));
      }
      const std::vector<testing::Frame> shown = testing::decodedFrames(exact);
      f.plainBegins = firstFrame(testing::decodedFrames(plain));
      f.exactBegins = firstFrame(shown);
      f.hidden =
          double(testing::storedVideoPackets(exact) - int(shown.size())) * testing::kFrameSeconds;
      std::fprintf(stderr, "  %s: %.2f s / %.2f s\n", c.name, f.plain, f.exact);
      if (!keep.empty()) {
        fs::copy_file(plain, fs::path(keep) / fs::path(plain).filename(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(exact, fs::path(keep) / fs::path(exact).filename(),
                      fs::copy_options::overwrite_existing);
      }
      fs::remove(plain);
      fs::remove(exact);
    }
  }

  std::printf(
      "10 min 1280x720 H.264 with G.711 sound, best of %d; key frame cut / exact cut / "
      "ratio\n\n| cut (start frame) |",
      reps);
  for (std::size_t k = 0; k < keys.size(); ++k)
    std::printf(" %s %d s |", k == 0 ? "key frame every" : "every", keys[k]);
  std::printf("\n|---|");
  for (std::size_t k = 0; k < keys.size(); ++k) std::printf("---|");
  std::printf("\n");
  for (std::size_t n = 0; n < std::size(kCuts); ++n) {
    std::printf("| %s (%ld) |", kCuts[n].name, std::lround(kCuts[n].offset * 25));
    for (const Figures& f : figures[n])
      std::printf(" %.2f s / %.2f s / %.2f |", f.plain, f.exact, f.exact / f.plain);
    std::printf("\n");
  }
  std::printf(
      "\n| cut (start frame) | key frame every | key frame cut begins | exact cut begins | "
      "hidden before the start | key frame found in |\n|---|---|---|---|---|---|\n");
  for (std::size_t n = 0; n < std::size(kCuts); ++n)
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const Figures& f = figures[n][k];
      char scan[32] = "-";
      if (f.scan < 1e9) std::snprintf(scan, sizeof scan, "%.1f ms", f.scan * 1000);
      std::printf("| %s (%ld) | %d s | %s | %s | %.2f s | %s |\n", kCuts[n].name,
                  std::lround(kCuts[n].offset * 25), keys[k], f.plainBegins.c_str(),
                  f.exactBegins.c_str(), f.hidden, scan);
    }
  return streams(reps, keep);
}
