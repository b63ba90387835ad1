#include "job/trim.h"

#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "job/cut.h"
#include "job/naming.h"
#include "media/ffmpeg_args.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

const std::vector<std::size_t> kEveryAttempt = {0, 1, 2};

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

// A cut whose start lies inside the recording, beginning with exactly the frame at the
// offset (see cut.h): straight from the recording where a key frame lies just before the
// start, else from a lifted copy. When no exact way works, the recording is kept from its
// own start to the interval's end, so that no frame of the interval is ever lost.
Result<std::size_t> exactCut(const FFmpegCtx& ff, const std::string& exe, const std::string& in,
                             const std::string& out, double offset, double duration) {
  Result<std::size_t> direct = directEditListCut(ff, exe, in, out, offset, duration, kEveryAttempt);
  if (direct || direct.isStopped() || direct.isNotStarted()) return direct;
  const std::string lifted = cutWorkPath(in, ".mkv");
  Result<CutSource> lift = liftRecording(ff, exe, in, lifted, offset, duration);
  if (lift.isStopped()) return lift;
  if (lift) {
    // Sound the lift could not carry is lost: only the video-only attempt is true to that.
    const std::vector<std::size_t> attempts =
        lift->soundLost ? std::vector<std::size_t>{kVideoOnly} : kEveryAttempt;
    Result<std::size_t> r = editListCut(ff, exe, *lift, out, attempts);
    if (!r && !r.isStopped()) r = reencodeHeadCut(ff, exe, *lift, out, attempts, in);
    if (!r && !r.isStopped()) r = keyframeCut(ff, exe, *lift, out, attempts, in);
    (void)platform::removeFile(lifted);
    if (r || r.isStopped()) return r;
  }
  return convert(ff, exe, in, out, 0, offset + duration);
}

}  // namespace

Status trimFile(const Reporter& rep, const FFmpegCtx& ff, const std::string& path, double offset,
                double duration) {
  const std::string exe = ff.find();
  if (exe.empty()) return Err("ffmpeg lipseste");
  const std::string out = trimTempPath(path);
  Result<std::size_t> made = duration > 0 && offset > 0
                                 ? exactCut(ff, exe, path, out, offset, duration)
                                 : convert(ff, exe, path, out, offset, duration);
  if (!made) return made;
  if (*made == kVideoOnly)
    rep.logLine("Atentie: fara sunet la " + platform::baseName(path) +
                " (formatul audio nu a putut fi convertit)");
  return platform::renameReplace(out, path);
}

void maybeTrim(const Reporter& rep, const FFmpegCtx& ff, const std::string& path,
               const std::string& name, bool cut, double offset, double duration) {
  rep.setProg([&](Progress& p) { p.Msg = "Convertesc in mp4: " + name; });
  Status st = cut ? trimFile(rep, ff, path, offset, duration) : trimFile(rep, ff, path, 0, 0);
  if (!st && !st.isStopped())
    rep.logLine("Conversia/taierea a esuat (" + name +
                "), am pastrat fisierul original: " + st.error());
}

}  // namespace tarnovid
