// What the slot endpoints (nvr_api.cpp) let tests change.
#pragma once

#include <chrono>

namespace tarnovid::app {

// How long a connect waits for the recorder's camera list, and then again for its clock
// and the check of its zone, before it ends with words (15 s; shorter in tests).
void TEST_setConnectLimit(std::chrono::milliseconds limit);

}  // namespace tarnovid::app
