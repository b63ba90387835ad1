// Writing to a file descriptor in full.
#pragma once

#include <cstddef>

namespace tarnovid::platform {

// Writes all n bytes at p to fd, going on after short writes and interruptions; false on
// the first failure (errno tells why).
bool writeAll(int fd, const void* p, std::size_t n);

}  // namespace tarnovid::platform
