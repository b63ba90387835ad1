/*
 * Assigns each item to a lane through a text key, the recorder's base address or else the slot
 * number, with lanes in order of first appearance.
 */
#include "job/lanes.h"

#include <map>
#include <string>

#include "nvr/types.h"

namespace tarnovid {

Lanes makeLanes(const std::vector<std::int64_t>& slotOf,
                const std::function<std::shared_ptr<Nvr>(std::int64_t)>& connection) {
  Lanes out;
  std::map<std::string, std::size_t> laneOf;
  for (std::size_t item = 0; item < slotOf.size(); ++item) {
    std::int64_t slot = slotOf[item];
    if (slot < 0 || slot >= kSlots) {
      out.noSlot.push_back(item);
      continue;
    }
    std::shared_ptr<Nvr> conn = connection(slot);
    std::string key = conn ? conn->base() : "slot " + std::to_string(slot);
    // The index offered is the next new lane's and is ignored when the key is known: slots 0, 1, 0
    // on two recorders give lanes {0, 2} and {1}.
    auto [at, added] = laneOf.try_emplace(key, out.lanes.size());
    if (added) out.lanes.emplace_back();
    out.lanes[at->second].push_back(item);
  }
  return out;
}

}  // namespace tarnovid
