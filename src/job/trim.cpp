#include "job/trim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "job/file_words.h"
#include "job/naming.h"
#include "media/attempts.h"
#include "media/cut.h"
#include "media/ffmpeg_args.h"
#include "media/mp4_probe.h"
#include "platform/files.h"
#include "util/wall_time.h"

namespace tarnovid {
namespace {

const std::vector<std::size_t> kEveryAttempt = {0, 1, 2};

// A file may play this much longer or shorter than asked and still be what was asked:
// FFmpeg's cut ends at a frame, and AAC pads its last frame.
constexpr double kLengthSlack = 1.0;

// How a cut was made, from the best.
enum class Rung {
  exact,      // begins with the frame at the start
  keyFrame,   // begins at a key frame before the start
  fromStart,  // begins at the recording's start, ends with the interval
  whole,      // the whole recording
};

struct Made {
  std::size_t attempt = 0;
  Rung rung = Rung::exact;
};

// The conversion as a whole, or cut where FFmpeg loses nothing by entering the recording
// at the offset: "-ss" before "-i" enters it there, "-t" after it ends the output. The
// timestamps stay as FFmpeg gives them: moving them all to begin at 0 would count the AAC
// encoder's priming samples in, which starts the picture 128 ms into the file and puts
// the sound that much out of step.
Result<std::size_t> convert(const FFmpegCtx& ff, const std::string& exe, const std::string& in,
                            const std::string& out, double offset, double duration) {
  return tryAttempts(ff, exe, out, kEveryAttempt, [&](std::size_t a) {
    std::vector<std::string> args = {"-y"};
    if (duration > 0) args.insert(args.end(), {"-ss", seconds(offset)});
    for (const std::string& x : recordingInput(in)) args.push_back(x);
    if (duration > 0) args.insert(args.end(), {"-t", seconds(duration)});
    for (const std::string& x : codecOptions(a)) args.push_back(x);
    for (const std::string& x : mp4Output(out)) args.push_back(x);
    return args;
  });
}

Result<Made> as(const Result<std::size_t>& r, Rung rung) {
  if (!r) return r;
  return Made{*r, rung};
}

// A cut whose start lies inside the recording, beginning with exactly the frame at the
// offset (see media/cut.h): straight from the recording where a key frame lies just before the
// start, else from a lifted copy. When no exact way works, the cut begins earlier, and
// last the recording is kept whole, so that no frame of the interval is ever lost. Only
// FFmpeg refusing the recording leads to a lesser way (endsLadder).
Result<Made> exactCut(const FFmpegCtx& ff, const std::string& exe, const std::string& in,
                      const std::string& out, double offset, double duration) {
  Result<std::size_t> direct = directEditListCut(ff, exe, in, out, offset, duration, kEveryAttempt);
  if (direct || endsLadder(direct)) return as(direct, Rung::exact);
  const std::string lifted = cutWorkPath(in, ".mkv");
  Result<CutSource> lift = liftRecording(ff, exe, in, lifted, offset, duration);
  if (endsLadder(lift)) return lift;
  if (lift) {
    // Sound the lift could not carry is lost: only the video-only attempt is true to that.
    const std::vector<std::size_t> attempts =
        lift->soundLost ? std::vector<std::size_t>{kVideoOnly} : kEveryAttempt;
    Result<Made> r = as(editListCut(ff, exe, *lift, out, attempts), Rung::exact);
    if (!r && !endsLadder(r))
      r = as(reencodeHeadCut(ff, exe, *lift, out, attempts, in), Rung::exact);
    if (!r && !endsLadder(r))
      r = as(keyframeCut(ff, exe, *lift, out, attempts, in), Rung::keyFrame);
    (void)platform::removeFile(lifted);
    if (r || endsLadder(r)) return r;
  }
  Result<Made> r = as(convert(ff, exe, in, out, 0, offset + duration), Rung::fromStart);
  if (r || endsLadder(r)) return r;
  return as(convert(ff, exe, in, out, 0, 0), Rung::whole);
}

// "07:04:51": the recording's start plus `at` seconds, else the time into the recording.
std::string clockAt(const std::string& start, double at) {
  long long whole = std::llround(std::floor(at + 1e-6));
  if (std::optional<WallTime> t = parseIsapiTime(start)) {
    const CivilTime c = civil(*t + std::chrono::seconds(whole));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return buf;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return buf;
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

}  // namespace

std::string warningText(const std::vector<std::string>& warnings) {
  std::string out;
  for (const std::string& w : warnings) {
    if (out.empty()) {
      out = w;
    } else {
      // "Atentie: a" and "Atentie: b" read as "Atentie: a, b".
      constexpr std::string_view kHead = "Atentie: ";
      out += ", " + (w.starts_with(kHead) ? w.substr(kHead.size()) : w);
    }
  }
  return out;
}

Result<Converted> convertRecording(const FFmpegCtx& ffIn, const std::string& in,
                                   const std::string& out, const TrimAsk& ask) {
  const FFmpegCtx ff = withRoomCheck(ffIn);
  const std::string exe = ff.find();
  if (exe.empty()) return Err("ffmpeg lipseste");
  const bool cut = ask.duration > 0;
  Result<Made> made = cut && ask.offset > 0
                          ? exactCut(ff, exe, in, out, ask.offset, ask.duration)
                          : as(convert(ff, exe, in, out, ask.offset, ask.duration), Rung::exact);
  if (!made) return made;
  Converted c;
  Result<Mp4Info> info = probeMp4(out);
  if (!info || !info->has("vide")) {
    (void)platform::removeFile(out);
    return info ? Err("verificare: fisierul nu are imagine") : info.err().prefixed("verificare: ");
  }
  c.length = info->duration("vide");
  c.soundLost = made->attempt == kVideoOnly;
  if (c.soundLost)
    c.warnings.push_back("Atentie: fara sunet (formatul audio nu a putut fi convertit)");
  if (cut) {
    const double end = ask.offset + ask.duration;
    switch (made->rung) {
      case Rung::exact:
        break;
      case Rung::keyFrame:
      case Rung::fromStart: {
        // The file ends with the interval: it begins as much earlier as it is longer.
        const double begins = made->rung == Rung::fromStart ? 0 : std::max(0.0, end - c.length);
        c.warnings.push_back("Atentie: taiat de la " + clockAt(ask.start, begins) + " in loc de " +
                             clockAt(ask.start, ask.offset));
        break;
      }
      case Rung::whole:
        c.warnings.push_back("Atentie: pastrat intreg, taierea nu a reusit");
        break;
    }
    if (made->rung == Rung::exact && c.length > ask.duration + kLengthSlack) {
      (void)platform::removeFile(out);
      return Err("verificare: " + secondsText(c.length) + " in loc de " +
                 secondsText(ask.duration));
    }
    const double wanted = made->rung == Rung::exact   ? ask.duration
                          : made->rung == Rung::whole ? 0
                                                      : std::min(end, c.length);
    if (wanted > 0 && made->rung == Rung::exact && c.length < wanted - kLengthSlack)
      c.warnings.push_back("Atentie: inregistrarea are doar " + secondsText(c.length) + " din " +
                           secondsText(wanted));
  }
  return c;
}

Status trimFile(const Reporter& rep, const FFmpegCtx& ff, const std::string& path, double offset,
                double duration) {
  const std::string out = trimTempPath(path);
  Result<Converted> made = convertRecording(ff, path, out, TrimAsk{offset, duration, {}});
  if (!made) return made;
  for (const std::string& w : made->warnings) rep.logLine(w + ": " + platform::baseName(path));
  return platform::renameReplace(out, path);
}

void maybeTrim(const Reporter& rep, const FFmpegCtx& ff, const std::string& path,
               const std::string& name, bool cut, double offset, double duration) {
  rep.setProg([&](Progress& p) { p.msg = "Convertesc in mp4: " + name; });
  Status st = cut ? trimFile(rep, ff, path, offset, duration) : trimFile(rep, ff, path, 0, 0);
  if (!st && !st.isStopped())
    rep.logLine("Conversia/taierea a esuat (" + name +
                "), am pastrat fisierul original: " + fileWords(st.err(), platform::dirName(path)));
}

Status roomForOutput(const std::string& out) {
  const std::string probe = cutWorkPath(out, ".room");
  Result<platform::File> f = platform::createFresh(probe);
  if (!f) return f.isIo() ? Status(f.err()) : Status(Err::io(f.error()));
  static const std::vector<char> zeros(kRoomProbe, 0);
  Status st = f->write(zeros.data(), zeros.size());
  Status closed = f->close();
  (void)platform::removeFile(probe);
  if (st) st = closed;
  if (!st && !st.isIo()) return Err::io(st.error());
  return st;
}

FFmpegCtx withRoomCheck(FFmpegCtx ff) {
  if (!ff.outputCheck) ff.outputCheck = roomForOutput;
  return ff;
}

}  // namespace tarnovid
