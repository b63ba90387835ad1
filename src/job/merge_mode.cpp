// Merge mode: all recordings of a camera joined into one file.
#include <cstdio>

#include "job/clamp.h"
#include "job/fetch.h"
#include "job/job_run.h"
#include "job/merge.h"
#include "job/trim.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

using platform::baseName;
using platform::joinPath;

// Why merge mode kept a camera's parts as files of their own.
constexpr const char* kKeptStopped = "descarcarea a fost oprita";
constexpr const char* kKeptFetchFailed = "o inregistrare nu s-a putut descarca";
constexpr const char* kKeptJoinFailed = "unirea a esuat";

std::string notConnected(std::int64_t slot) {
  return "NVR " + std::to_string(slot + 1) + " nu e conectat";
}

void removeQuietly(const std::string& path) { (void)platform::removeFile(path); }

}  // namespace

void JobRun::oneCamera(std::size_t lane, CameraRun& run) {
  const Group& g = run.group;
  std::string reason, nameTime;
  int fetched = 0;
  std::size_t k = 0;
  for (; k < g.clips.size(); ++k) {
    const std::size_t i = g.clips[k];
    const Clip& clip = in_.clips[i];
    if (stopped()) {
      reason = kKeptStopped;
      break;
    }
    if (halted()) {
      reason = haltWords();
      break;
    }
    std::shared_ptr<Nvr> conn = env_.connection(clip.Nvr);
    if (!conn) {
      reason = notConnected(g.nvr);
      break;
    }
    Prepared p = prepare(clip, in_.from, in_.to);
    const int counter = partCounter_.load();
    const std::string partName = mergePartName(g.nvr, g.cam, counter);
    std::string label = g.cam + " (partea " + std::to_string(fetched + 1) + ")";
    if (nameTime.empty()) nameTime = p.nameTime;
    OrderedLog::Unit u = log_.open(lane);
    Fetched got =
        fetch(clip, *conn, joinPath(in_.folder, partName), partName,
              FetchShow{label, counter, total_, i}, noting(log_.reporter(u), run.notes), board_);
    board_.pass(i);
    if (got.endsJob) halt(got.error, log_.reporter(u));
    if (!got) {
      if (!got.error.empty()) addRow(i, rowFor(clip, "Eroare: " + got.error));
      log_.close(u);
      reason = stopped() ? kKeptStopped : got.endsJob ? got.error : kKeptFetchFailed;
      break;
    }
    const std::string part = *got;
    ++partCounter_;
    ++fetched;
    run.addPart(Part{part, p.nameTime, i, keptSpan(clip, p)});
    pool_.submit([this, &run, u, part, p] {
      maybeTrim(noting(log_.reporter(u), run.notes), ffmpeg(), part, run.group.cam, p.cut, p.offset,
                p.duration);
      log_.close(u);
      if (run.partConverted()) finishCamera(run);
    });
  }
  for (; k < g.clips.size(); ++k) board_.pass(g.clips[k]);
  // The joined file's name is chosen here, in the recorder's order of cameras. When
  // every name is taken, the join reports it.
  const std::string outName = fileName(g.cam, nameTime, in_.folder);
  std::string out;
  if (reason.empty()) {
    Result<std::string> claimed = names_.claim(in_.folder, outName);
    out = claimed ? *claimed : joinPath(in_.folder, outName);
  }
  if (run.fetchEnded(reason, log_.open(lane), out, outName))
    pool_.submit([this, &run] { finishCamera(run); });
}

void JobRun::finishCamera(CameraRun& run) {
  CameraRun::Outcome r = run.outcome();
  const std::string& cam = run.group.cam;
  Reporter rep = noting(log_.reporter(r.unit), run.notes);
  std::string reason = r.reason;
  if (reason.empty() && stopped()) reason = kKeptStopped;
  if (reason.empty()) {
    std::vector<std::string> paths;
    for (const Part& p : r.parts) paths.push_back(p.path);
    Result<Merged> how = mergeFiles(ffmpeg(), paths, r.out, r.outName);
    if (how) {
      for (const std::string& p : paths) removeQuietly(p);
      char line[64];
      std::snprintf(line, sizeof line, " (%d filme unite ", static_cast<int>(paths.size()));
      const char* method = how->how == MergeMethod::ffmpeg ? "cu ffmpeg" : "prin lipire directa";
      rep.logLine("OK: " + baseName(how->path) + line + method + ")");
      done_ += static_cast<int>(paths.size());
      ReportRow row = rowFor(in_.clips[r.parts.front().clip], run.notes->state());
      row.path = how->path;
      row.spanStart = r.parts.front().span.start;
      row.spanEnd = r.parts.back().span.end;
      addRow(r.parts.front().clip, std::move(row));
    } else if (how.isStopped()) {
      reason = kKeptStopped;
    } else {
      rep.logLine("Eroare la unire " + cam + ": " + how.error());
      reason = kKeptJoinFailed;
    }
  }
  if (!r.out.empty()) names_.release(r.out);
  if (!reason.empty()) keepParts(cam, r.parts, reason, rep, run.notes->state());
  log_.close(r.unit);
}

void JobRun::keepParts(const std::string& cam, const std::vector<Part>& parts,
                       const std::string& reason, const Reporter& rep, const std::string& notes) {
  if (parts.empty()) return;
  // Each kept part is one file of the report, said to be less than the joined one.
  std::string state = "Atentie: pastrat separat (" + reason + ")";
  if (notes != "OK") state += "; " + notes.substr(notes.find(' ') + 1);
  std::string kept;
  for (const Part& p : parts) {
    std::string name = p.path;  // where it stays when no rename works
    const std::string wanted = fileName(cam, p.nameTime, in_.folder);
    if (Result<std::string> target = names_.claim(in_.folder, wanted)) {
      Result<std::string> moved = moveToFreeName(p.path, *target, wanted);
      names_.release(*target);
      if (moved) name = *moved;
    }
    if (!kept.empty()) kept += ", ";
    kept += baseName(name);
    ReportRow row = rowFor(in_.clips[p.clip], state);
    row.path = name;
    row.spanStart = p.span.start;
    row.spanEnd = p.span.end;
    addRow(p.clip, std::move(row));
  }
  rep.logLine("Am pastrat separat (" + reason + "): " + kept);
  done_ += static_cast<int>(parts.size());
}

}  // namespace tarnovid
