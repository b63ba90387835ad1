// The recordings of a merge-mode job, grouped per camera: each group becomes one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nvr/types.h"

namespace tarnovid {

struct Group {
  std::int64_t nvr = 0;
  std::string cam;
  std::vector<std::size_t> clips;  // places in the request, earliest start first
};

// Groups by (slot, camera name), in the order of each group's first clip.
std::vector<Group> groupClips(const std::vector<Clip>& clips);

}  // namespace tarnovid
