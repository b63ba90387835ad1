/*
 * Breaks the moment down with localtime_r and turns tm_gmtoff from seconds into minutes: 7200
 * gives 120.
 */
#include <time.h>

#include "platform/local_zone.h"

namespace tarnovid::platform {

int localOffsetMinutes(std::int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace tarnovid::platform
