// Merge mode: all recordings of a camera joined into one file.
#include <cstdio>
#include <optional>
#include <string>

#include "job/clamp.h"
#include "job/fetch.h"
#include "job/file_flow.h"
#include "job/file_words.h"
#include "job/job_run.h"
#include "job/merge.h"
#include "job/trim.h"
#include "media/mp4_probe.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

using platform::baseName;
using platform::joinPath;

// Why merge mode kept a camera's parts as files of their own.
constexpr const char* kKeptStopped = "descarcarea a fost oprita";
constexpr const char* kKeptFetchFailed = "o inregistrare nu s-a putut descarca";
constexpr const char* kKeptJoinFailed = "unirea a esuat";
constexpr const char* kKeptQuit = "programul s-a inchis";

// Slots count from 0 and the user's numbers from 1, so slot 0 reads "NVR 1".
std::string notConnected(std::int64_t slot) {
  return "NVR " + std::to_string(slot + 1) + " nu e conectat";
}

// A failed delete is ignored: callers use this once the recording has its place in the user's
// folder, and a leftover work file must not turn that success into an error.
void removeQuietly(const std::string& path) { (void)platform::removeFile(path); }

}  // namespace

// Fetches the clips one after another on the calling thread while the pool converts those already
// here. The first obstacle sets reason and ends the loop; parts fetched before it still get
// converted. finishCamera is started by whichever of partConverted and fetchEnded returns true.
// Pool tasks hold run by reference, so it must outlive them.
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
    std::shared_ptr<Nvr> conn = env_.connection(clip.nvr);
    if (!conn) {
      reason = notConnected(g.nvr);
      break;
    }
    Prepared p = prepare(clip, in_.from, in_.to);
    const int counter = partCounter_.load();
    std::string label = g.cam + " (partea " + std::to_string(fetched + 1) + ")";
    // The first clip's time names the joined file. It stays empty when the loop ends before any
    // clip is prepared, but then reason is set and no name is claimed.
    if (nameTime.empty()) nameTime = p.nameTime;
    OrderedLog::Unit u = log_.open(lane);
    // The part arrives in the work folder, with a note of the name it has as a file of
    // its own, should it be kept so or left behind.
    const RecordingFiles files = recordingFiles(work_);
    (void)writeNote(files.info, fileName(g.cam, p.nameTime, in_.folder), playbackSize(clip.uri));
    Fetched got = fetch(clip, *conn, files.raw, baseName(files.raw),
                        FetchShow{label, counter, total_, i}, log_.reporter(u), board_, in_.folder);
    board_.pass(i);
    if (got.endsJob) halt(got.error, log_.reporter(u));
    if (!got) {
      (void)platform::removeFile(files.info);
      if (!got.error.empty()) addRow(i, rowFor(clip, "Eroare: " + got.error));
      log_.close(u);
      // A stop outranks an error that ends the job, which outranks the general words for a failed
      // fetch.
      reason = stopped() ? kKeptStopped : got.endsJob ? got.error : kKeptFetchFailed;
      break;
    }
    ++partCounter_;
    ++fetched;
    Part part;
    part.path = files.raw;
    part.nameTime = p.nameTime;
    part.files = files;
    part.clip = i;
    part.span = keptSpan(clip, p);
    part.fetchWarning = got.warning;
    // This k is the part's index in run, not the loop's clip index; the task hands it back to
    // partConverted.
    const std::size_t k = run.addPart(part);
    // Zero offset and duration are passed when the clip needs no cut.
    const TrimAsk ask{p.cut ? p.offset : 0, p.cut ? p.duration : 0, clip.start};
    pool_.submit([this, &run, u, k, part, ask, label]() mutable {
      Reporter rep = log_.reporter(u);
      rep.setProg([&](Progress& pr) { pr.msg = "Convertesc in mp4: " + run.group.cam; });
      Result<Converted> c = convertRecording(ffmpeg(), part.files.raw, part.files.conv, ask);
      if (c) {
        part.path = part.files.conv;
        part.converted = true;
        part.warning = warningText(c->warnings);
        (void)platform::removeFile(part.files.raw);
      } else if (c.isStopped()) {
        // The path stays on the raw file here, as after a failed conversion, but quit makes
        // finishCamera keep the parts separate, while a failed conversion alone still lets them be
        // joined.
        part.quit = true;
        part.warning = "programul s-a inchis in timpul conversiei";
      } else {
        const std::string words = fileWords(c.err(), in_.folder);
        part.warning = "conversia a esuat: " + words;
        std::string line = "Conversia/taierea a esuat (" + label + "): ";
        line += words;
        rep.logLine(line);
      }
      // The task closes the part's log unit, since it writes to it last, and does so before
      // finishCamera may run.
      log_.close(u);
      if (run.partConverted(k, std::move(part))) finishCamera(run);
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

// Joins the parts when no reason speaks against it; every way that ends without a joined file sets
// reason, which sends the parts to keepParts. An earlier reason from the fetch loop is never
// overwritten by a later stop or quit.
void JobRun::finishCamera(CameraRun& run) {
  CameraRun::Outcome r = run.outcome();
  const std::string& cam = run.group.cam;
  Reporter rep = log_.reporter(r.unit);
  std::string reason = r.reason;
  if (reason.empty() && stopped()) reason = kKeptStopped;
  std::vector<std::string> lesser;  // the parts' warnings, carried by the joined file
  for (const Part& p : r.parts) {
    if (p.quit && reason.empty()) reason = kKeptQuit;
    if (p.converted && !p.warning.empty()) lesser.push_back(p.warning);
  }
  if (reason.empty()) {
    std::vector<std::string> paths;
    for (const Part& p : r.parts) paths.push_back(p.path);
    Result<Merged> how = mergeFiles(ffmpeg(), paths, r.out, r.outName, work_);
    if (how) {
      // The sources go only after the join succeeded. For a converted part path is the conversion,
      // its raw file being already deleted; otherwise it is the raw file itself.
      for (const Part& p : r.parts) {
        removeQuietly(p.path);
        removeQuietly(p.files.info);
      }
      char line[64];
      std::snprintf(line, sizeof line, " (%d filme unite ", static_cast<int>(paths.size()));
      const char* method = how->how == MergeMethod::ffmpeg ? "cu ffmpeg" : "prin lipire directa";
      FileOutcome o{how->path, {}, {}, how->how == MergeMethod::bytes};
      if (o.keptRaw) {
        // The first part's warning speaks for the whole file when the bytes were joined.
        o.warning = "Atentie: pastrat in formatul NVR-ului (" +
                    std::string(kindWords(recordingKind(how->path))) + ", " +
                    r.parts.front().warning + ")";
      } else {
        o.warning = warningText(lesser);
      }
      rep.logLine(outcomeLine(o, cam) + line + method + ")");
      count(o, static_cast<int>(paths.size()));
      std::string fetchWarnings;
      for (const Part& p : r.parts)
        if (!p.fetchWarning.empty())
          fetchWarnings += (fetchWarnings.empty() ? "" : "; ") + p.fetchWarning;
      // The joined file gets one row, under its first part's clip. Parts of 08:00-09:00 and
      // 09:00-10:00 give a row spanning 08:00-10:00.
      ReportRow row = rowFor(in_.clips[r.parts.front().clip], reportState(o, fetchWarnings));
      row.path = o.path;
      row.spanStart = r.parts.front().span.start;
      row.spanEnd = r.parts.back().span.end;
      addRow(r.parts.front().clip, std::move(row));
    } else if (how.isStopped()) {
      reason = kKeptStopped;
    } else {
      rep.logLine("Eroare la unire " + cam + ": " + fileWords(how.err(), in_.folder));
      reason = kKeptJoinFailed;
    }
  }
  // This must come before keepParts: the first part has the same camera and time, hence the same
  // wanted name, and would be pushed to "_2.mp4" while the joined file's name is still held.
  if (!r.out.empty()) names_.release(r.out);
  if (!reason.empty()) keepParts(cam, r.parts, reason, rep);
  log_.close(r.unit);
}

// Gives each part a file of its own and a report row; a part that fails does not stop the rest.
void JobRun::keepParts(const std::string& cam, const std::vector<Part>& parts,
                       const std::string& reason, const Reporter& rep) {
  if (parts.empty()) return;
  std::string kept;
  std::vector<std::string> lines;
  for (const Part& p : parts) {
    const std::string wanted = fileName(cam, p.nameTime, in_.folder);
    Result<std::string> target = names_.claim(in_.folder, wanted);
    const std::string to = target ? *target : joinPath(in_.folder, wanted);
    FileOutcome o;
    if (p.converted) {
      std::optional<platform::FileInfo> fi = platform::linkStatus(p.path);
      Result<std::string> placed = placeFinal(p.path, fi ? fi->size : -1, to, wanted);
      o = placed ? FileOutcome{*placed, p.warning, {}, false}
                 : keepRecording(p.files, to, wanted, placed.error());
      if (placed) removeQuietly(p.files.info);
    } else {
      o = keepRecording(p.files, to, wanted, p.warning);
    }
    if (target) names_.release(*target);
    // Totals and log lines use o with its own warning; only the report row gets the words about
    // being kept separate.
    count(o);
    // Each kept part is a file of the report, less than the joined file asked for.
    FileOutcome shown = o;
    // The old warning loses its first word, so "Atentie: fara sunet" adds "; fara sunet". Without
    // a space, find gives npos, adding 1 wraps to 0, and the text stays whole.
    if (o.ok())
      shown.warning = "Atentie: pastrat separat (" + reason + ")" +
                      (o.warning.empty() ? "" : "; " + o.warning.substr(o.warning.find(' ') + 1));
    ReportRow row = rowFor(in_.clips[p.clip], reportState(shown, p.fetchWarning));
    row.path = o.path;
    if (o.ok()) {
      row.spanStart = p.span.start;
      row.spanEnd = p.span.end;
    }
    addRow(p.clip, std::move(row));
    // Lines are held back so that the summary of kept files is logged first.
    if (!o.ok() || !o.warning.empty()) lines.push_back(outcomeLine(o, cam));
    if (!o.ok()) continue;
    if (!kept.empty()) kept += ", ";
    kept += baseName(o.path);
  }
  if (!kept.empty()) rep.logLine("Am pastrat separat (" + reason + "): " + kept);
  for (std::string& l : lines) rep.logLine(std::move(l));
}

}  // namespace tarnovid
