// Clip-by-clip mode: each recording becomes a file of its own.
#include "job/clamp.h"
#include "job/fetch.h"
#include "job/file_flow.h"
#include "job/job_run.h"
#include "job/trim.h"
#include "platform/files.h"

namespace tarnovid {

void JobRun::oneClip(std::size_t lane, std::size_t i) {
  const Clip& clip = in_.clips[i];
  std::shared_ptr<Nvr> conn = env_.connection(clip.nvr);
  if (!conn) return board_.pass(i);
  Prepared p = prepare(clip, in_.from, in_.to);
  const std::string wanted = fileName(clip.cam, p.nameTime, in_.folder);
  Result<std::string> target = names_.claim(in_.folder, wanted);
  OrderedLog::Unit u = log_.open(lane);
  if (!target) {
    log_.reporter(u).logLine("Eroare " + wanted + ": " + target.error());
    addRow(i, rowFor(clip, "Eroare: " + target.error()));
    board_.pass(i);
    return log_.close(u);
  }
  // The recording arrives in the work folder, with a note of the name it is for, and
  // takes its final name only once converted and read back (or kept as sent).
  const RecordingFiles files = recordingFiles(work_);
  (void)writeNote(files.info, wanted, playbackSize(clip.uri));
  const FetchShow show{platform::baseName(*target), static_cast<int>(i), total_, i};
  Fetched got = fetch(clip, *conn, files.raw, platform::baseName(files.raw), show, log_.reporter(u),
                      board_, in_.folder);
  board_.pass(i);
  if (got.endsJob) halt(got.error, log_.reporter(u));
  if (!got) {
    names_.release(*target);
    (void)platform::removeFile(files.info);
    if (!got.error.empty()) addRow(i, rowFor(clip, "Eroare: " + got.error));
    return log_.close(u);
  }
  const TrimAsk ask{p.cut ? p.offset : 0, p.cut ? p.duration : 0, clip.start};
  const Span span = keptSpan(clip, p);
  pool_.submit([this, u, i, files, target = *target, wanted, ask, span, fw = got.warning] {
    Reporter rep = log_.reporter(u);
    const std::string name = platform::baseName(target);
    rep.setProg([&](Progress& pr) { pr.msg = "Convertesc in mp4: " + name; });
    FileOutcome o = finishRecording(ffmpeg(), files, target, wanted, ask);
    names_.release(target);
    count(o);
    rep.logLine(outcomeLine(o, name));
    ReportRow row = rowFor(in_.clips[i], reportState(o, fw));
    row.path = o.path;
    if (o.ok()) {
      row.spanStart = span.start;
      row.spanEnd = span.end;
    }
    addRow(i, std::move(row));
    log_.close(u);
  });
}

}  // namespace tarnovid
