#include "platform/signals.h"

namespace tarnovid::platform {

// The program runs without a console, so no console control events reach it.
void onEndRequest(std::function<void()>) {}

}  // namespace tarnovid::platform
