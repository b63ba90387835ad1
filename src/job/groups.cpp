/*
 * Gathers clip indices, not copies, per slot and camera by searching the groups made so far, then
 * sorts each group by start time.
 */
#include "job/groups.h"

#include <algorithm>

namespace tarnovid {

std::vector<Group> groupClips(const std::vector<Clip>& clips) {
  std::vector<Group> groups;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& c = clips[i];
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.nvr == c.nvr && x.cam == c.cam; });
    // Clips of cameras A, B, A on one slot give A {0, 2} and B {1}.
    if (g == groups.end()) g = groups.insert(groups.end(), Group{c.nvr, c.cam, {}});
    g->clips.push_back(i);
  }
  // Byte-wise order of the isapiTime texts is time order.
  for (Group& g : groups)
    std::stable_sort(g.clips.begin(), g.clips.end(),
                     [&](std::size_t a, std::size_t b) { return clips[a].start < clips[b].start; });
  return groups;
}

}  // namespace tarnovid
