// Clip-by-clip mode: each recording becomes a file of its own.
#include "job/clamp.h"
#include "job/fetch.h"
#include "job/job_run.h"
#include "job/trim.h"
#include "platform/files.h"

namespace tarnovid {

void JobRun::oneClip(std::size_t lane, std::size_t i) {
  const Clip& clip = in_.clips[i];
  std::shared_ptr<Nvr> conn = env_.connection(clip.Nvr);
  if (!conn) return board_.pass(i);
  Prepared p = prepare(clip, in_.from, in_.to);
  const std::string wanted = fileName(clip.Cam, p.nameTime, in_.folder);
  Result<std::string> target = names_.claim(in_.folder, wanted);
  OrderedLog::Unit u = log_.open(lane);
  if (!target) {
    log_.reporter(u).logLine("Eroare " + wanted + ": " + target.error());
    addRow(i, rowFor(clip, "Eroare: " + target.error()));
    board_.pass(i);
    return log_.close(u);
  }
  auto notes = std::make_shared<FileNotes>();
  const FetchShow show{platform::baseName(*target), static_cast<int>(i), total_, i};
  Fetched got = fetch(clip, *conn, *target, wanted, show, noting(log_.reporter(u), notes), board_);
  names_.release(*target);
  board_.pass(i);
  if (got.endsJob) halt(got.error, log_.reporter(u));
  if (!got) {
    if (!got.error.empty()) addRow(i, rowFor(clip, "Eroare: " + got.error));
    return log_.close(u);
  }
  // Another program may have taken the name meanwhile: the file has the one it got.
  pool_.submit([this, u, i, path = *got, p, notes] {
    Reporter rep = noting(log_.reporter(u), notes);
    const std::string name = platform::baseName(path);
    maybeTrim(rep, ffmpeg(), path, name, p.cut, p.offset, p.duration);
    ++done_;
    rep.logLine("OK: " + name);
    const Clip& c = in_.clips[i];
    ReportRow row = rowFor(c, notes->state());
    row.path = path;
    const Span span = keptSpan(c, p);
    row.spanStart = span.start;
    row.spanEnd = span.end;
    addRow(i, std::move(row));
    log_.close(u);
  });
}

}  // namespace tarnovid
