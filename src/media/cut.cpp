#include "media/cut.h"

#include <algorithm>
#include <cmath>

#include "ffmpeg/ffmpeg.h"
#include "media/ffmpeg_args.h"
#include "media/keyframe_scan.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

using Args = std::vector<std::string>;

// FFmpeg's reports are small: one line a packet of the stretch reported.
constexpr std::size_t kMaxReport = 64 << 20;

// A millisecond, well under a frame: FFmpeg's timestamps are rounded to a time base.
constexpr double kSlack = 0.001;

void append(Args& a, const Args& more) { a.insert(a.end(), more.begin(), more.end()); }

// "-ss START" read as a timestamp of the input rather than as a time from its first
// packet, so that a lifted stretch, whose first packet lies wherever its first key frame
// was, is entered at the recording's own time.
Args seekTo(double start) { return {"-ss", seconds(start), "-seek_timestamp", "1"}; }

Args limit(double duration) {
  if (duration <= 0) return {};
  return {"-t", seconds(duration)};
}

Args withSource(const CutSource& src, double from, double duration) {
  Args a = seekTo(from);
  append(a, src.input);
  append(a, limit(duration));
  return a;
}

Result<PacketReport> readReport(const std::string& path) {
  Result<std::string> text = platform::readWholeFile(path, kMaxReport);
  if (!text) return text;
  std::optional<PacketReport> r = parseFramecrc(*text);
  if (!r || r->packets.empty()) return Err("ffmpeg: raport fara cadre " + path);
  return *r;
}

// The encoder for the re-encoded head, by the stream's codec: close to the camera's
// picture, without B-frames, as recorders write.
std::optional<Args> headEncoder(const std::string& codec) {
  if (codec == "h264")
    return Args{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-bf", "0"};
  if (codec == "hevc")
    return Args{"-c:v", "libx265", "-preset",      "veryfast",
                "-crf", "20",      "-x265-params", "bframes=0:log-level=error"};
  return std::nullopt;
}

// Removes the working files it names when it goes.
class WorkFiles {
 public:
  explicit WorkFiles(std::string base) : base_(std::move(base)) {}
  ~WorkFiles() {
    for (const std::string& p : made_) (void)platform::removeFile(p);
  }
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;
  std::string operator()(std::string_view what) {
    made_.push_back(cutWorkPath(base_, what));
    return made_.back();
  }

 private:
  std::string base_;
  std::vector<std::string> made_;
};

}  // namespace

Result<std::size_t> editListCut(const FFmpegCtx& ff, const std::string& exe, const CutSource& src,
                                const std::string& out, const std::vector<std::size_t>& attempts) {
  // Entered at the key frame before the start, the copied frames before it get negative
  // timestamps, which the MP4 muxer turns into the edit list.
  return tryAttempts(ff, exe, out, attempts, [&](std::size_t a) {
    Args args = {"-y"};
    append(args, withSource(src, src.start, src.duration));
    append(args, codecOptions(a));
    append(args, mp4Output(out));
    return args;
  });
}

Result<std::size_t> keyframeCut(const FFmpegCtx& ff, const std::string& exe, const CutSource& src,
                                const std::string& out, const std::vector<std::size_t>& attempts,
                                const std::string& work) {
  // FFmpeg names the key frame it enters at (its first packet, before the start); the cut
  // then begins right there, where nothing comes before it.
  WorkFiles files(work);
  const std::string first = files(".first.txt");
  Args report = {"-y"};
  append(report, withSource(src, src.start, 0));
  append(report,
         {"-map", "0:v:0", "-c", "copy", "-frames:v", "1", "-f", "framecrc", fileArg(first)});
  if (Status st = runForOutput(ff, exe, report, first); !st) return st;
  Result<PacketReport> r = readReport(first);
  if (!r) return r;
  const double before = std::min(0.0, r->packets.front().pts);
  const CutSource from{src.input, src.start + before, src.duration > 0 ? src.duration - before : 0};
  return editListCut(ff, exe, from, out, attempts);
}

Result<std::size_t> reencodeHeadCut(const FFmpegCtx& ff, const std::string& exe,
                                    const CutSource& src, const std::string& out,
                                    const std::vector<std::size_t>& attempts,
                                    const std::string& work) {
  WorkFiles files(work);
  // Where the next key frame after the start lies, and what the video is.
  const std::string keys = files(".keys.txt");
  Args report = {"-y"};
  append(report, withSource(src, src.start, src.duration));
  append(report, {"-map", "0:v:0", "-c", "copy", "-f", "framecrc", fileArg(keys)});
  if (Status st = runForOutput(ff, exe, report, keys); !st) return st;
  Result<PacketReport> r = readReport(keys);
  if (!r) return r;
  std::optional<Args> encoder = headEncoder(r->codec);
  if (!encoder) return Err("ffmpeg: nu pot recoda " + r->codec);
  // Timestamps in the report count from the start; the frames before it are negative. No
  // key frame after the start: the stretch lies within one key frame interval, and the
  // head is all of it.
  double next = 0;  // 0: to the end
  for (const PacketReport::Packet& p : r->packets)
    if (p.key && p.pts > kSlack) {
      next = p.pts;
      break;
    }
  if (src.duration > 0 && (next <= 0 || next > src.duration)) next = src.duration;

  // The head: the frames from the start to the next key frame, re-encoded (exactly those,
  // since a decoded input is cut at the frame). The tail: the rest, copied.
  const std::string head = files(".head.mp4"), tail = files(".tail.mp4");
  const bool hasTail = next > 0 && (src.duration <= 0 || src.duration - next > kSlack);
  Args h = {"-y"};
  append(h, withSource(src, src.start, next));
  append(h, {"-map", "0:v:0"});
  append(h, *encoder);
  // The head's parameter sets go in front of its key frame as well as into the file's
  // header: the tail, and any part joined after it, carry the camera's own in their
  // frames, and a part joined after another would otherwise be decoded with the wrong
  // ones. Every frame keeps its time.
  append(h, {"-bsf:v", "dump_extra=freq=keyframe", "-fps_mode", "passthrough"});
  append(h, mp4Output(head));
  if (Status st = runForOutput(ff, exe, h, head); !st) return st;
  if (hasTail) {
    Args t = {"-y"};
    append(t, withSource(src, src.start + next, src.duration > 0 ? src.duration - next : 0));
    append(t, {"-map", "0:v:0", "-c", "copy"});
    append(t, mp4Output(tail));
    if (Status st = runForOutput(ff, exe, t, tail); !st) return st;
  }
  const std::string list = files(".list.txt");
  std::vector<std::string> pieces = {head};
  if (hasTail) pieces.push_back(tail);
  if (Status st = writeWorkFile(list, concatList(pieces)); !st) return st;
  // The video of both pieces, with the sound of the whole stretch taken from the source.
  return tryAttempts(ff, exe, out, attempts, [&](std::size_t a) {
    Args args = {"-y"};
    append(args, concatInput(list));
    append(args, withSource(src, src.start, src.duration));
    append(args, {"-map", "0:v:0", "-map", "1:a?"});
    append(args, codecOptions(a));
    append(args, mp4Output(out));
    return args;
  });
}

namespace {

// How far before the offset a run entering the recording begins, by the key frame the
// scan found.
double leadFor(const std::optional<CutPoints>& cp, double offset) {
  // To the millisecond, as the run's times are written, so that the point entered at and
  // the lead-in add up to the offset.
  const double lead =
      cp ? std::round((offset - cp->enter + kKeyFrameMargin) * 1000) / 1000 : kDirectLeadIn;
  return std::min(offset, lead);
}

}  // namespace

double directLeadIn(const std::string& path, double offset) {
  return leadFor(cutPoints(path, offset, offset), offset);
}

Result<std::size_t> directEditListCut(const FFmpegCtx& ff, const std::string& exe,
                                      const std::string& path, const std::string& out,
                                      double offset, double duration,
                                      const std::vector<std::size_t>& attempts) {
  const std::optional<CutPoints> cp = cutPoints(path, offset, offset + duration);
  WorkFiles files(path);
  const std::string report = files(".txt");
  // What the run reads: the recording entered `lead` before the offset, with its times
  // moved back by the point entered at; or, for a recording whose pictures lack time
  // stamps, a copy of the stretch with a stamp on every picture, read with its own times
  // (the offset then lies `lead` into them).
  double lead = leadFor(cp, offset);
  Args input;
  if (offset > lead) append(input, {"-ss", seconds(offset - lead)});
  // What is read ends a second after the interval: once the one-packet report is
  // complete, FFmpeg would otherwise read the recording to its end, whatever the
  // output's own limit.
  append(input, {"-t", seconds(lead + duration + 1)});
  append(input, recordingInput(path));
  // Pictures in decoding order: the copy ends by decoding time, where it holds every
  // picture of the interval and those they are decoded from.
  double videoEnd = lead + duration;
  if (cp && cp->videoEnd) videoEnd = *cp->videoEnd - (offset - lead);
  if (cp && cp->restamp) {
    const std::string copy = files(".mpg");
    Result<double> copyEnd = restampStretch(path, offset, offset + duration, copy);
    if (!copyEnd) return copyEnd;
    // Its times are kept as they are (FFmpeg would count them from the copy's first
    // stamp), so the offset lies the copy's base plus the offset into them.
    lead = offset + kRestampBase;
    videoEnd = *copyEnd;
    input = {"-copyts"};
    append(input, ownInput("mpeg", copy));
  }
  // The key frame FFmpeg began with, in seconds after the point it entered at; the report
  // is flushed packet by packet, so it is there while the rest is still being written.
  auto late = [&] {
    Result<std::string> text = platform::readWholeFile(report, kMaxReport);
    std::optional<PacketReport> r = text ? parseFramecrc(*text) : std::nullopt;
    return r && !r->packets.empty() && r->packets.front().pts > lead + kSlack;
  };
  FFmpegCtx watched = ff;
  watched.cancel = [&] { return ff.cancelled() || late(); };
  Status last = Err("fisier gol");
  for (std::size_t a : attempts) {
    Args args = {"-y"};
    append(args, input);
    append(args, {"-t", seconds(videoEnd)});
    append(args, codecOptions(a));
    // Sound that is encoded anyway holds exactly the interval, so that it ends with the
    // picture (a join places the next part after the longer of the two); copied sound
    // keeps its lead-in, hidden by its own edit list.
    if (a == 0)
      append(args, {"-af", "atrim=start=" + seconds(lead) + ":end=" + seconds(lead + duration)});
    append(args, {"-output_ts_offset", seconds(-lead)});
    append(args, mp4Output(out));
    append(args, {"-map", "0:v:0", "-c", "copy", "-frames:v", "1", "-flush_packets", "1", "-f",
                  "framecrc", fileArg(report)});
    Status st = makeFresh(report);
    if (st) st = runForOutput(watched, exe, args, out);
    if (st.isStopped() && ff.cancelled()) return st;
    if (late()) {
      (void)platform::removeFile(out);
      return Err("ffmpeg: niciun cadru cheie inainte de inceput");
    }
    if (st) return a;
    if (endsLadder(st)) return st;
    last = st;
  }
  return last;
}

Result<CutSource> liftRecording(const FFmpegCtx& ff, const std::string& exe,
                                const std::string& path, const std::string& lift, double offset,
                                double duration) {
  WorkFiles files(path);
  const std::string probe = files(".txt");
  // Timestamps kept as they are but counted from the recording's start, so that the
  // offset means the same in the lifted copy; the copy ends a second after the interval.
  // Beside it, FFmpeg reports the first video packet written: the key frame it begins with.
  // With `sound`, every stream is copied; without, the video alone, for sound that cannot
  // even be copied (G.711 taken for MPEG audio, say).
  auto run = [&](double from, bool sound) -> Result<double> {
    Args args = {"-y", "-copyts", "-start_at_zero"};
    if (from > 0) append(args, {"-ss", seconds(from)});
    append(args, recordingInput(path));
    append(args, {"-t", seconds(offset + duration + 1)});
    append(args, sound ? Args{"-c", "copy"} : Args{"-c:v", "copy", "-an"});
    append(args, {"-f", "matroska", fileArg(lift), "-map", "0:v:0", "-c", "copy", "-frames:v", "1",
                  "-f", "framecrc", fileArg(probe)});
    if (Status st = makeFresh(probe); !st) return st;
    if (Status st = runForOutput(ff, exe, args, lift); !st) return st;
    Result<PacketReport> r = readReport(probe);
    if (!r) {
      (void)platform::removeFile(lift);
      return r;
    }
    return r->packets.front().pts;
  };
  // Entering an index-less stream lands on a key frame after the point; when none came
  // before the offset (or none at all), the key frame before it lies earlier than the
  // lead-in reaches.
  const double from = std::max(0.0, offset - kLiftLeadIn);
  auto lifted = [&](bool sound) {
    Result<double> first = run(from, sound);
    if (from > 0 && !endsLadder(first) && (!first || *first > offset + kSlack))
      first = run(0, sound);
    return first;
  };
  bool sound = true;
  Result<double> first = lifted(sound);
  if (!first && !endsLadder(first)) first = lifted(sound = false);
  if (!first) return first;
  return CutSource{ownInput("matroska", lift), offset, duration, !sound};
}

}  // namespace tarnovid
