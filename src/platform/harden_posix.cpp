#include "platform/harden.h"

namespace tarnovid::platform {

// The dynamic loader searches only the system's paths and the program's own (no
// current folder) unless the environment says otherwise, which is the user's own.
void hardenProcess() {}

}  // namespace tarnovid::platform
