#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"

namespace tarnovid::platform {

bool writeAll(int fd, const void* p, std::size_t n) {
  auto* b = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = write(fd, b, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;  // a write that takes nothing must not look like success
      return false;
    }
    b += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace tarnovid::platform
