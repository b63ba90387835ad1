// The job's lanes: the work items (clips, or cameras in merge mode) per recorder, each
// lane fetched by a thread of its own, one transfer at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "nvr/nvr.h"

namespace tarnovid {

struct Lanes {
  std::vector<std::vector<std::size_t>> lanes;  // items per recorder, in request order
  std::vector<std::size_t> noSlot;              // items whose slot does not exist
};

// Splits the items, item i belonging to slot slotOf[i], into lanes. Slots that hold the
// same recorder (the same base address) share a lane, so a recorder never carries two
// transfers at once; unconnected slots get a lane each, whose items then pass.
Lanes makeLanes(const std::vector<std::int64_t>& slotOf,
                const std::function<std::shared_ptr<Nvr>(std::int64_t)>& connection);

}  // namespace tarnovid
