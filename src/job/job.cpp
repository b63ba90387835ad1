#include "job/job.h"

#include <algorithm>
#include <cstdio>

#include "job/clamp.h"
#include "job/fetch.h"
#include "job/merge.h"
#include "job/naming.h"
#include "job/trim.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

using platform::baseName;

void removeQuietly(const std::string& path) { (void)platform::removeFile(path); }

// Clip-by-clip mode: every recording becomes a file of its own. Returns the done count.
int eachClip(const JobInput& in, const JobEnv& env) {
  const Reporter& rep = env.rep;
  const int total = static_cast<int>(in.clips.size());
  int done = 0;
  for (int i = 0; i < total; ++i) {
    if (rep.stopRequested()) break;
    const Clip& clip = in.clips[i];
    std::shared_ptr<Nvr> conn = env.connection(clip.Nvr);
    if (!conn) continue;
    Prepared p = prepare(clip, in.from, in.to);
    const std::string wanted = fileName(clip.Cam, p.nameTime);
    // The name the file will most likely have; fetch gives it the first free one when
    // the transfer is complete.
    Result<std::string> likely = uniquePath(in.folder, wanted);
    std::string label = likely ? baseName(*likely) : wanted;
    std::optional<std::string> target =
        fetch(clip, *conn, in.folder, wanted, FetchShow{label, i, total}, rep);
    if (!target) continue;
    std::string name = baseName(*target);
    maybeTrim(rep, *target, name, p.cut, p.offset, p.duration);
    ++done;
    rep.logLine("OK: " + name);
  }
  return done;
}

struct Group {
  std::int64_t nvr = 0;
  std::string cam;
  std::vector<const Clip*> clips;
};

// Groups by (slot, camera name), in the order of each group's first clip.
std::vector<Group> groupClips(const std::vector<Clip>& clips) {
  std::vector<Group> groups;
  for (const Clip& c : clips) {
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.nvr == c.Nvr && x.cam == c.Cam; });
    if (g == groups.end()) g = groups.insert(groups.end(), Group{c.Nvr, c.Cam, {}});
    g->clips.push_back(&c);
  }
  // Byte-wise order of the isapiTime texts is time order.
  for (Group& g : groups)
    std::stable_sort(g.clips.begin(), g.clips.end(),
                     [](const Clip* a, const Clip* b) { return a->Start < b->Start; });
  return groups;
}

// Fetches and converts every part of one group. Returns false when the group is aborted
// (a stop, an unconnected slot or a failed fetch); `parts` holds what was fetched.
bool fetchParts(const JobInput& in, const JobEnv& env, const Group& g, int& counter,
                std::vector<std::string>& parts, std::string& nameTime) {
  const Reporter& rep = env.rep;
  const int total = static_cast<int>(in.clips.size());
  for (const Clip* clip : g.clips) {
    if (rep.stopRequested()) return false;
    std::shared_ptr<Nvr> conn = env.connection(clip->Nvr);
    if (!conn) return false;
    Prepared p = prepare(*clip, in.from, in.to);
    std::string label = g.cam + " (partea " + std::to_string(parts.size() + 1) + ")";
    if (nameTime.empty()) nameTime = p.nameTime;
    std::optional<std::string> part =
        fetch(*clip, *conn, in.folder, mergePartName(g.nvr, g.cam, counter),
              FetchShow{label, counter, total}, rep);
    if (!part) return false;
    maybeTrim(rep, *part, g.cam, p.cut, p.offset, p.duration);
    parts.push_back(*part);
    ++counter;
  }
  return true;
}

// Joins a group's parts into its output file; returns the number of parts counted done.
int mergeGroup(const JobInput& in, const JobEnv& env, const Group& g,
               const std::vector<std::string>& parts, const std::string& nameTime) {
  // A failed join leaves nothing under an output name, and what lies there may be
  // another program's file, so nothing is removed here.
  Result<Merged> joined = mergeFiles(parts, in.folder, fileName(g.cam, nameTime));
  if (!joined) {
    env.rep.logLine("Eroare la unire " + g.cam + ": " + joined.error());
    return 0;
  }
  char line[64];
  std::snprintf(line, sizeof line, " (%d filme unite ", static_cast<int>(parts.size()));
  env.rep.logLine("OK: " + baseName(joined->path) + line + joined->how + ")");
  return static_cast<int>(parts.size());
}

// Merge mode: the recordings of each camera become one file. Returns the done count.
int eachCamera(const JobInput& in, const JobEnv& env) {
  int done = 0;
  int counter = 0;  // parts fetched so far, across all groups
  for (const Group& g : groupClips(in.clips)) {
    std::vector<std::string> parts;
    std::string nameTime;
    bool whole = fetchParts(in, env, g, counter, parts, nameTime);
    if (whole) done += mergeGroup(in, env, g, parts, nameTime);
    for (const std::string& p : parts) removeQuietly(p);
    if (env.rep.stopRequested()) break;
  }
  return done;
}

}  // namespace

void downloadAll(const JobInput& in, const JobEnv& env) {
  int done = in.merge ? eachCamera(in, env) : eachClip(in, env);
  std::string msg = "Terminat: " + std::to_string(done) + "/" + std::to_string(in.clips.size()) +
                    " descarcate in " + in.folder;
  env.rep.setProg([&](Progress& p) {
    p.Msg = std::move(msg);
    p.Percent = 100;
    p.Running = false;
  });
  if (env.done) env.done();
}

}  // namespace tarnovid
