#include "job/job.h"

#include <system_error>
#include <thread>

#include "job/job_run.h"
#include "job/lanes.h"

namespace tarnovid {

int JobRun::run() {
  if (merging()) {
    groups_ = groupClips(in_.clips);
    for (const Group& g : groups_) cameras_.push_back(std::make_unique<CameraRun>(g));
  }
  std::vector<std::vector<std::size_t>> byLane = lanes();
  std::vector<std::thread> threads;
  for (std::size_t l = 1; l < byLane.size(); ++l) {
    try {
      threads.emplace_back([this, l, &byLane] { runLane(l, byLane[l]); });
    } catch (const std::system_error&) {
      runLane(l, byLane[l]);  // no thread to be had: this lane waits its turn
    }
  }
  if (!byLane.empty()) runLane(0, byLane[0]);
  for (std::thread& t : threads) t.join();
  pool_.finish();
  return done_.load();
}

std::vector<std::vector<std::size_t>> JobRun::lanes() {
  std::vector<std::int64_t> slotOf;
  if (merging()) {
    for (const Group& g : groups_) slotOf.push_back(g.nvr);
  } else {
    for (const Clip& c : in_.clips) slotOf.push_back(c.Nvr);
  }
  Lanes l = makeLanes(slotOf, env_.connection);
  for (std::size_t item : l.noSlot) skip(item);
  return std::move(l.lanes);
}

void JobRun::skip(std::size_t item) {
  if (!merging()) return board_.pass(item);
  for (std::size_t c : groups_[item].clips) board_.pass(c);
}

void JobRun::halt(const std::string& words, const Reporter& rep) {
  {
    MutexLock l(haltMu_);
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
  for (std::size_t item : items) {
    if (merging()) {
      oneCamera(lane, *cameras_[item]);
    } else {
      if (fetchingEnds()) return;
      oneClip(lane, item);
    }
  }
}

void downloadAll(const JobInput& in, const JobEnv& env) {
  JobRun job(in, env);
  const int done = job.run();
  const std::string counts =
      std::to_string(done) + "/" + std::to_string(in.clips.size()) + " descarcate in " + in.folder;
  const std::string halt = job.haltWords();
  std::string msg = halt.empty() ? "Terminat: " + counts : "Oprit: " + counts + " (" + halt + ")";
  env.rep.setProg([&](Progress& p) {
    p.Msg = std::move(msg);
    p.Percent = 100;
    p.Running = false;
    p.Transfers.clear();
  });
  if (env.done) env.done();
}

}  // namespace tarnovid
