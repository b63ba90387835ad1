#include "platform/console.h"

namespace tarnovid::platform {

// A program here writes to the terminal it was started from as it is.
void useParentConsole() {}

}  // namespace tarnovid::platform
