#include "job/job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "job/board.h"
#include "job/clamp.h"
#include "job/fetch.h"
#include "job/merge.h"
#include "job/naming.h"
#include "job/ordered_log.h"
#include "job/trim.h"
#include "job/work_pool.h"
#include "platform/files.h"
#include "util/mutex.h"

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

// Names the job has handed out for files it has not written yet, so that two recorders
// fetching at once never pick the same free name.
class NameBook {
 public:
  // A free path for `name` in `dir` by the collision rule, held until released; an
  // error when every name it may try is taken.
  Result<std::string> claim(const std::string& dir, const std::string& name) TV_EXCLUDES(mu_) {
    MutexLock l(mu_);
    Result<std::string> path = uniquePath(dir, name, [this](const std::string& p) {
      mu_.assertHeld();
      return held_.count(p) > 0;
    });
    if (path) held_.insert(*path);
    return path;
  }
  // The file now exists (or will not be written): the disk speaks for it.
  void release(const std::string& path) TV_EXCLUDES(mu_) {
    MutexLock l(mu_);
    held_.erase(path);
  }

 private:
  Mutex mu_;
  std::set<std::string> held_ TV_GUARDED_BY(mu_);
};

struct Group {
  std::int64_t nvr = 0;
  std::string cam;
  std::vector<std::size_t> clips;  // places in the request, earliest start first
};

// Groups by (slot, camera name), in the order of each group's first clip.
std::vector<Group> groupClips(const std::vector<Clip>& clips) {
  std::vector<Group> groups;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& c = clips[i];
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.nvr == c.Nvr && x.cam == c.Cam; });
    if (g == groups.end()) g = groups.insert(groups.end(), Group{c.Nvr, c.Cam, {}});
    g->clips.push_back(i);
  }
  // Byte-wise order of the isapiTime texts is time order.
  for (Group& g : groups)
    std::stable_sort(g.clips.begin(), g.clips.end(),
                     [&](std::size_t a, std::size_t b) { return clips[a].Start < clips[b].Start; });
  return groups;
}

// A fetched part of a camera, and the time its own file would be named after.
struct Part {
  std::string path;
  std::string nameTime;
};

// One camera of merge mode while its parts are fetched and converted on different
// threads: the last of them to finish starts the join.
class CameraRun {
 public:
  explicit CameraRun(const Group& g) : group(g) {}
  const Group& group;

  void addPart(Part p) TV_EXCLUDES(mu_) {
    MutexLock l(mu_);
    parts_.push_back(std::move(p));
    ++converting_;
  }
  // One part's conversion is over; true when the camera is now ready to finish.
  bool partConverted() TV_EXCLUDES(mu_) {
    MutexLock l(mu_);
    --converting_;
    return fetched_ && converting_ == 0;
  }
  // The fetching is over (`reason` empty when every part arrived); true when the camera
  // is now ready to finish.
  // `out` is the joined file's path as claimed, a name of the collision sequence of
  // `outName`.
  bool fetchEnded(std::string reason, OrderedLog::Unit unit, std::string out, std::string outName)
      TV_EXCLUDES(mu_) {
    MutexLock l(mu_);
    fetched_ = true;
    reason_ = std::move(reason);
    unit_ = unit;
    out_ = std::move(out);
    outName_ = std::move(outName);
    return converting_ == 0;
  }

  struct Outcome {
    std::vector<Part> parts;
    std::string reason, out, outName;
    OrderedLog::Unit unit = 0;
  };
  Outcome outcome() TV_EXCLUDES(mu_) {
    MutexLock l(mu_);
    return Outcome{parts_, reason_, out_, outName_, unit_};
  }

 private:
  Mutex mu_;
  std::vector<Part> parts_ TV_GUARDED_BY(mu_);
  int converting_ TV_GUARDED_BY(mu_) = 0;
  bool fetched_ TV_GUARDED_BY(mu_) = false;
  std::string reason_ TV_GUARDED_BY(mu_);
  std::string out_ TV_GUARDED_BY(mu_);
  std::string outName_ TV_GUARDED_BY(mu_);
  OrderedLog::Unit unit_ TV_GUARDED_BY(mu_) = 0;
};

// The whole job. Each recorder is a lane with a thread of its own that fetches its clips
// one after another; every conversion, cut and join goes to the pool, whose size bounds
// the FFmpeg processes running at once.
class Job {
 public:
  Job(const JobInput& in, const JobEnv& env)
      : in_(in),
        env_(env),
        total_(static_cast<int>(in.clips.size())),
        board_(env.rep, in.clips),
        log_(env.rep),
        pool_(std::clamp<std::size_t>(in.clips.size(), 1, ffmpegSlots())) {}

  // Runs to the end of every piece of work; returns the done count.
  int run() {
    if (merging()) {
      groups_ = groupClips(in_.clips);
      for (const Group& g : groups_) cameras_.push_back(std::make_unique<CameraRun>(g));
    }
    std::vector<std::vector<std::size_t>> lanes = makeLanes();
    std::vector<std::thread> threads;
    for (std::size_t l = 1; l < lanes.size(); ++l) {
      try {
        threads.emplace_back([this, l, &lanes] { runLane(l, lanes[l]); });
      } catch (const std::system_error&) {
        runLane(l, lanes[l]);  // no thread to be had: this lane waits its turn
      }
    }
    if (!lanes.empty()) runLane(0, lanes[0]);
    for (std::thread& t : threads) t.join();
    pool_.finish();
    return done_.load();
  }

 private:
  bool stopped() const { return env_.rep.stopRequested(); }
  bool merging() const { return in_.mode == JobMode::merge; }
  // How the job's conversions, cuts and joins run FFmpeg: a stop kills a running one.
  FFmpegCtx ffmpeg() const {
    return FFmpegCtx{env_.ffmpeg, [this] { return stopped(); }};
  }

  // The work items (clips, or cameras in merge mode) per recorder, in request order.
  // Slots that hold the same recorder share a lane, so a recorder never carries two
  // transfers at once. Items of no slot at all count as passed at once.
  std::vector<std::vector<std::size_t>> makeLanes() {
    std::vector<std::int64_t> slotOf;
    if (merging()) {
      for (const Group& g : groups_) slotOf.push_back(g.nvr);
    } else {
      for (const Clip& c : in_.clips) slotOf.push_back(c.Nvr);
    }
    std::map<std::string, std::size_t> laneOf;
    std::vector<std::vector<std::size_t>> lanes;
    for (std::size_t item = 0; item < slotOf.size(); ++item) {
      std::int64_t slot = slotOf[item];
      if (slot < 0 || slot >= kSlots) {
        skip(item);
        continue;
      }
      std::shared_ptr<Nvr> conn = env_.connection(slot);
      std::string key = conn ? conn->base() : "slot " + std::to_string(slot);
      auto [at, added] = laneOf.try_emplace(key, lanes.size());
      if (added) lanes.emplace_back();
      lanes[at->second].push_back(item);
    }
    return lanes;
  }

  void skip(std::size_t item) {
    if (!merging()) return board_.pass(item);
    for (std::size_t c : groups_[item].clips) board_.pass(c);
  }

  void runLane(std::size_t lane, const std::vector<std::size_t>& items) {
    for (std::size_t item : items) {
      if (merging()) {
        oneCamera(lane, *cameras_[item]);
      } else {
        if (stopped()) return;
        oneClip(lane, item);
      }
    }
  }

  // Clip-by-clip mode: the clip becomes a file of its own.
  void oneClip(std::size_t lane, std::size_t i) {
    const Clip& clip = in_.clips[i];
    std::shared_ptr<Nvr> conn = env_.connection(clip.Nvr);
    if (!conn) return board_.pass(i);
    Prepared p = prepare(clip, in_.from, in_.to);
    const std::string wanted = fileName(clip.Cam, p.nameTime);
    Result<std::string> target = names_.claim(in_.folder, wanted);
    OrderedLog::Unit u = log_.open(lane);
    if (!target) {
      log_.reporter(u).logLine("Eroare " + wanted + ": " + target.error());
      board_.pass(i);
      return log_.close(u);
    }
    const FetchShow show{baseName(*target), static_cast<int>(i), total_, i};
    std::optional<std::string> got =
        fetch(clip, *conn, *target, wanted, show, log_.reporter(u), board_);
    names_.release(*target);
    board_.pass(i);
    if (!got) return log_.close(u);
    // Another program may have taken the name meanwhile: the file has the one it got.
    pool_.submit([this, u, path = *got, p] {
      Reporter rep = log_.reporter(u);
      const std::string name = baseName(path);
      maybeTrim(rep, ffmpeg(), path, name, p.cut, p.offset, p.duration);
      ++done_;
      rep.logLine("OK: " + name);
      log_.close(u);
    });
  }

  // Merge mode: fetches the camera's parts in time order, each converted on the pool
  // while the next one arrives. A stop, a slot without connection or a failed fetch ends
  // the camera's fetching; what it fetched is then kept.
  void oneCamera(std::size_t lane, CameraRun& run) {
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
      std::optional<std::string> got =
          fetch(clip, *conn, joinPath(in_.folder, partName), partName,
                FetchShow{label, counter, total_, i}, log_.reporter(u), board_);
      board_.pass(i);
      if (!got) {
        log_.close(u);
        reason = stopped() ? kKeptStopped : kKeptFetchFailed;
        break;
      }
      const std::string part = *got;
      ++partCounter_;
      ++fetched;
      run.addPart(Part{part, p.nameTime});
      pool_.submit([this, &run, u, part, p] {
        maybeTrim(log_.reporter(u), ffmpeg(), part, run.group.cam, p.cut, p.offset, p.duration);
        log_.close(u);
        if (run.partConverted()) finishCamera(run);
      });
    }
    for (; k < g.clips.size(); ++k) board_.pass(g.clips[k]);
    // The joined file's name is chosen here, in the recorder's order of cameras. When
    // every name is taken, the join reports it.
    const std::string outName = fileName(g.cam, nameTime);
    std::string out;
    if (reason.empty()) {
      Result<std::string> claimed = names_.claim(in_.folder, outName);
      out = claimed ? *claimed : joinPath(in_.folder, outName);
    }
    if (run.fetchEnded(reason, log_.open(lane), out, outName))
      pool_.submit([this, &run] { finishCamera(run); });
  }

  // Joins a camera whose parts are all converted; when that cannot be, keeps the parts.
  // The parts are removed only once the joined file is complete under its final name.
  void finishCamera(CameraRun& run) {
    CameraRun::Outcome r = run.outcome();
    const std::string& cam = run.group.cam;
    Reporter rep = log_.reporter(r.unit);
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
      } else if (how.isStopped()) {
        reason = kKeptStopped;
      } else {
        rep.logLine("Eroare la unire " + cam + ": " + how.error());
        reason = kKeptJoinFailed;
      }
    }
    if (!r.out.empty()) names_.release(r.out);
    if (!reason.empty()) keepParts(cam, r.parts, reason, rep);
    log_.close(r.unit);
  }

  // Each part takes the name its clip would have had in clip-by-clip mode.
  void keepParts(const std::string& cam, const std::vector<Part>& parts, const std::string& reason,
                 const Reporter& rep) {
    if (parts.empty()) return;
    std::string kept;
    for (const Part& p : parts) {
      std::string name = p.path;  // where it stays when no rename works
      const std::string wanted = fileName(cam, p.nameTime);
      if (Result<std::string> target = names_.claim(in_.folder, wanted)) {
        Result<std::string> moved = moveToFreeName(p.path, *target, wanted);
        names_.release(*target);
        if (moved) name = *moved;
      }
      if (!kept.empty()) kept += ", ";
      kept += baseName(name);
    }
    rep.logLine("Am pastrat separat (" + reason + "): " + kept);
    done_ += static_cast<int>(parts.size());
  }

  const JobInput& in_;
  const JobEnv& env_;
  const int total_;
  std::vector<Group> groups_;
  std::vector<std::unique_ptr<CameraRun>> cameras_;  // one per group, same order

  JobBoard board_;
  OrderedLog log_;
  NameBook names_;
  std::atomic<int> done_{0};
  // Parts fetched so far, across all cameras: numbers the part files and the progress.
  std::atomic<int> partCounter_{0};
  WorkPool pool_;  // last: its threads end before the rest goes
};

}  // namespace

void downloadAll(const JobInput& in, const JobEnv& env) {
  int done = Job(in, env).run();
  std::string msg = "Terminat: " + std::to_string(done) + "/" + std::to_string(in.clips.size()) +
                    " descarcate in " + in.folder;
  env.rep.setProg([&](Progress& p) {
    p.Msg = std::move(msg);
    p.Percent = 100;
    p.Running = false;
    p.Transfers.clear();
  });
  if (env.done) env.done();
}

}  // namespace tarnovid
