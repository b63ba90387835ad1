#include <time.h>

#include "platform/local_zone.h"

namespace tarnovid::platform {

int localOffsetMinutes(std::int64_t unixSeconds) {
  const __time64_t t = static_cast<__time64_t>(unixSeconds);
  tm local{};
  if (_localtime64_s(&local, &t) != 0) return 0;
  // The local fields read back as if they were UTC: the difference is the offset.
  const __time64_t asUtc = _mkgmtime64(&local);
  if (asUtc == -1) return 0;
  return static_cast<int>((asUtc - t) / 60);
}

}  // namespace tarnovid::platform
