/*
 * Runs one download job from leftovers to summary. run() prepares the work folder, splits the
 * items into lanes that run side by side, and waits for them and the pool before it cleans up and
 * writes the report. The lanes share the rows, the device table and the halt words, which sit
 * behind locks. downloadAll turns the returned count into the closing message.
 */
#include "job/job.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "job/file_words.h"
#include "job/job_run.h"
#include "job/lanes.h"

namespace tarnovid {

int JobRun::run() {
  // What earlier runs left in the folder is put right first; then the work folder.
  recoverLeftovers(in_.folder, env_.rep);
  Result<std::string> work = makeWorkFolder(in_.folder);
  if (!work) {
    env_.rep.logLine("Eroare: nu pot crea dosarul de lucru in " + in_.folder + ": " + work.error());
    for (std::size_t i = 0; i < in_.clips.size(); ++i) board_.pass(i);
    return 0;
  }
  work_ = *work;
  // The groups must exist before lanes() reads them. In merge mode an item is an index into both
  // groups_ and cameras_, so the two keep the same order.
  if (merging()) {
    groups_ = groupClips(in_.clips);
    for (const Group& g : groups_) cameras_.push_back(std::make_unique<CameraRun>(g));
  }
  std::vector<std::vector<std::size_t>> byLane = lanes();
  std::vector<std::thread> threads;
  // Starts at 1 because lane 0 runs on the calling thread below: three lanes need two extra
  // threads.
  for (std::size_t l = 1; l < byLane.size(); ++l) {
    try {
      threads.emplace_back([this, l, &byLane] { runLane(l, byLane[l]); });
    } catch (const std::system_error&) {
      runLane(l, byLane[l]);  // no thread to be had: this lane waits its turn
    }
  }
  if (!byLane.empty()) runLane(0, byLane[0]);
  // The lanes are joined first, since they are what feeds the pool and they still refer to byLane;
  // only after the pool has finished too can the work folder go and the rows be complete.
  for (std::thread& t : threads) t.join();
  pool_.finish();
  removeWorkFolder(work_);
  writeReportFiles();
  return done_.load();
}

void JobRun::addRow(std::size_t order, ReportRow row) {
  MutexLock l(rowsMu_);
  rows_.emplace_back(order, std::move(row));
}

ReportRow JobRun::rowFor(const Clip& clip, std::string state) {
  ReportRow r;
  r.slot = clip.nvr;
  r.camera = clip.cam;
  r.state = std::move(state);
  if (std::shared_ptr<Nvr> conn = env_.connection(clip.nvr)) {
    const std::string& base = conn->base();
    const std::size_t scheme = base.find("://");
    r.address = scheme == std::string::npos ? base : base.substr(scheme + 3);
  }
  MutexLock l(rowsMu_);
  if (auto it = devices_.find(clip.nvr); it != devices_.end()) r.device = it->second;
  return r;
}

void JobRun::identify(const std::vector<std::size_t>& items) {
  for (std::size_t item : items) {
    const std::int64_t slot = merging() ? groups_[item].nvr : in_.clips[item].nvr;
    {
      // The lock covers only the lookup and the later insert, not the request to the recorder, so
      // other lanes can add rows meanwhile.
      MutexLock l(rowsMu_);
      if (devices_.count(slot)) continue;
    }
    std::shared_ptr<Nvr> conn = env_.connection(slot);
    if (!conn || stopped()) continue;
    DeviceInfo info = conn->identity([this] { return stopped(); });
    MutexLock l(rowsMu_);
    devices_.emplace(slot, std::move(info));
  }
}

std::string JobRun::reportState(const FileOutcome& o, const std::string& fetchWarning) {
  if (!o.ok()) return "Eroare: " + o.error;
  std::string w = o.warning;
  // Drops the second "Atentie:" by cutting after the first space: "Atentie: a" and "Atentie: b"
  // become "Atentie: a; b".
  if (!fetchWarning.empty())
    w = w.empty() ? fetchWarning : w + "; " + fetchWarning.substr(fetchWarning.find(' ') + 1);
  return w.empty() ? "OK" : w;
}

void JobRun::writeReportFiles() {
  std::vector<ReportRow> rows;
  {
    MutexLock l(rowsMu_);
    // Rows arrive in the order files finish, so sorting by `order` restores the request's order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, row] : rows_) rows.push_back(row);
  }
  if (rows.empty()) return;
  const std::string base = reportBase(started_);
  Status st = writeReport(in_.folder, base, ReportAsk{in_.from, in_.to}, rows);
  if (!st) env_.rep.logLine("Eroare raport " + base + ": " + fileWords(st.err(), in_.folder));
}

std::vector<std::vector<std::size_t>> JobRun::lanes() {
  std::vector<std::int64_t> slotOf;
  if (merging()) {
    for (const Group& g : groups_) slotOf.push_back(g.nvr);
  } else {
    for (const Clip& c : in_.clips) slotOf.push_back(c.nvr);
  }
  Lanes l = makeLanes(slotOf, env_.connection);
  for (std::size_t item : l.noSlot) skip(item);
  // The move is needed because a member of a local is not moved from implicitly on return; without
  // it the lists would be copied.
  return std::move(l.lanes);
}

void JobRun::skip(std::size_t item) {
  if (!merging()) return board_.pass(item);
  // The board counts clips, so a skipped camera passes each of its clips.
  for (std::size_t c : groups_[item].clips) board_.pass(c);
}

void JobRun::halt(const std::string& words, const Reporter& rep) {
  {
    MutexLock l(haltMu_);
    // The first halt wins: later calls neither change the words nor log again. The words are set
    // before halted_, so a lane that sees the flag also finds them.
    if (!haltWords_.empty()) return;
    haltWords_ = words;
  }
  halted_ = true;
  rep.logLine("Descarcarea s-a oprit: " + words);
}

std::string JobRun::haltWords() {
  MutexLock l(haltMu_);
  return haltWords_;
}

void JobRun::runLane(std::size_t lane, const std::vector<std::size_t>& items) {
  identify(items);
  for (std::size_t item : items) {
    if (merging()) {
      oneCamera(lane, *cameras_[item]);
    } else {
      // Checked before each clip, so a stop or halt ends the lane here; in merge mode each camera
      // is still handed to oneCamera.
      if (fetchingEnds()) return;
      oneClip(lane, item);
    }
  }
}

void downloadAll(const JobInput& in, const JobEnv& env) {
  JobRun job(in, env);
  const int done = job.run();
  const bool stopped = env.rep.stopRequested();
  const std::string halt = job.haltWords();
  // Three of five clips done after a stop or halt reads "Oprit: 3/5 descarcate in FOLDER".
  std::string msg = std::string(stopped || !halt.empty() ? "Oprit: " : "Terminat: ") +
                    std::to_string(done) + "/" + std::to_string(in.clips.size()) +
                    " descarcate in " + in.folder;
  if (job.kept() > 0) msg += " (in formatul NVR-ului: " + std::to_string(job.kept()) + ")";
  if (!halt.empty()) msg += " (" + halt + ")";
  if (stopped) env.rep.logLine("Oprit de utilizator");
  env.rep.setProg([&](Progress& p) {
    p.msg = std::move(msg);
    p.percent = 100;
    p.running = false;
    p.transfers.clear();
  });
  if (env.done) env.done();
}

}  // namespace tarnovid
