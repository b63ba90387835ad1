// The running job behind downloadAll (job/job.h), private to job/. Each recorder is a
// lane with a thread of its own that fetches its clips one after another; every
// conversion, cut and join goes to the pool, whose size bounds the FFmpeg processes
// running at once. Its methods live in three files: job.cpp (the lanes and the run),
// each_clip.cpp (clip-by-clip mode) and merge_mode.cpp (merge mode).
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "job/board.h"
#include "job/camera_run.h"
#include "job/file_flow.h"
#include "job/groups.h"
#include "job/job.h"
#include "job/naming.h"
#include "job/ordered_log.h"
#include "job/report_files.h"
#include "job/work_pool.h"
#include "util/mutex.h"

namespace tarnovid {

class JobRun {
 public:
  JobRun(const JobInput& in, const JobEnv& env)
      : in_(in),
        env_(env),
        total_(static_cast<int>(in.clips.size())),
        board_(env.rep, in.clips),
        log_(env.rep),
        pool_(std::clamp<std::size_t>(in.clips.size(), 1, ffmpegSlots())) {}

  // Runs to the end of every piece of work; returns the done count.
  int run();
  // Files kept as the recorder sent them, of the done count.
  int kept() const { return kept_.load(); }

 private:
  bool stopped() const { return env_.rep.stopRequested(); }
  // The save folder takes no more files: the lanes fetch nothing more (what runs on the
  // pool goes on), and the job ends with `words`, logged once through `rep`.
  void halt(const std::string& words, const Reporter& rep) TV_EXCLUDES(haltMu_);
  bool halted() const { return halted_.load(); }
  // No more fetching: a stop, or a halt.
  bool fetchingEnds() const { return stopped() || halted(); }

 public:
  // The words of the halt, empty when the job was not halted.
  std::string haltWords() TV_EXCLUDES(haltMu_);

 private:
  bool merging() const { return in_.mode == JobMode::merge; }
  // How the job's conversions, cuts and joins run FFmpeg: a stop lets a running one
  // finish, the program's end kills it.
  FFmpegCtx ffmpeg() const {
    return FFmpegCtx{env_.ffmpeg, [this] { return env_.rep.quitting(); }};
  }
  // Counts a finished file: done, and apart when kept as the recorder sent it.
  void count(const FileOutcome& o, int files = 1) {
    if (!o.ok()) return;
    done_ += files;
    if (o.keptRaw) kept_ += files;
  }

  // The work items (clips, or cameras in merge mode) per recorder, in request order.
  // Items of no slot at all count as passed at once.
  std::vector<std::vector<std::size_t>> lanes();
  void skip(std::size_t item);
  void runLane(std::size_t lane, const std::vector<std::size_t>& items);

  // The report's rows. A row is placed by `order`, the first of its clips' places in
  // the request, so the report lists files as the request listed their recordings.
  void addRow(std::size_t order, ReportRow row) TV_EXCLUDES(rowsMu_);
  // A row for clip i's camera on its recorder, `state` set and everything else empty.
  ReportRow rowFor(const Clip& clip, std::string state) TV_EXCLUDES(rowsMu_);
  // Asks each slot of `items` for its model and serial number, once per job.
  void identify(const std::vector<std::size_t>& items) TV_EXCLUDES(rowsMu_);
  void writeReportFiles() TV_EXCLUDES(rowsMu_);
  // The report's state of a file: "OK", "Atentie: ..." (its warning and the transfer's
  // `fetchWarning`), or "Eroare: ...".
  static std::string reportState(const FileOutcome& o, const std::string& fetchWarning);

  // Clip-by-clip mode: the clip becomes a file of its own.
  void oneClip(std::size_t lane, std::size_t i);

  // Merge mode: fetches the camera's parts in time order, each converted on the pool
  // while the next one arrives. A stop, a slot without connection or a failed fetch ends
  // the camera's fetching; what it fetched is then kept.
  void oneCamera(std::size_t lane, CameraRun& run);
  // Joins a camera whose parts are all converted; when that cannot be, keeps the parts.
  // The parts are removed only once the joined file is complete under its final name.
  void finishCamera(CameraRun& run);
  // Each part takes the name its clip would have had in clip-by-clip mode.
  void keepParts(const std::string& cam, const std::vector<Part>& parts, const std::string& reason,
                 const Reporter& rep);

  const JobInput& in_;
  const JobEnv& env_;
  const int total_;
  std::vector<Group> groups_;
  std::vector<std::unique_ptr<CameraRun>> cameras_;  // one per group, same order

  JobBoard board_;
  OrderedLog log_;
  NameBook names_;
  std::string work_;  // the job's private work folder in the save folder
  std::atomic<int> done_{0};
  std::atomic<int> kept_{0};
  // Parts fetched so far, across all cameras: numbers the part files and the progress.
  std::atomic<int> partCounter_{0};
  const WallTime started_ = localNow();
  Mutex rowsMu_;
  std::vector<std::pair<std::size_t, ReportRow>> rows_ TV_GUARDED_BY(rowsMu_);
  std::map<std::int64_t, DeviceInfo> devices_ TV_GUARDED_BY(rowsMu_);
  std::atomic<bool> halted_{false};
  Mutex haltMu_;
  std::string haltWords_ TV_GUARDED_BY(haltMu_);
  WorkPool pool_;  // last: its threads end before the rest goes
};

}  // namespace tarnovid
