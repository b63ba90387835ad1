#include "search.h"

#include "sim.h"

namespace tarnovid::sim {

void installSearch(Device& device) {}

}  // namespace tarnovid::sim
