// The zone of this machine's clock, which is also the clock of the page the program
// serves: how far its local time is ahead of UTC at a given moment (summer time included).
#pragma once

#include <cstdint>

namespace tarnovid::platform {

// Local time minus UTC, in minutes, at `unixSeconds` (seconds since 1970 UTC); 0 when the
// system cannot tell.
int localOffsetMinutes(std::int64_t unixSeconds);

}  // namespace tarnovid::platform
