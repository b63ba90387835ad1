/*
 * Carries a write through to its last byte or first real failure, and turns an errno value into an
 * error whose text and kind come from that same number.
 */
#include "platform/posix/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnovid::platform {

bool writeAll(int fd, const void* p, std::size_t n) {
  auto* b = static_cast<const char*>(p);
  // With n = 0 nothing is written and the result is true. If 4 of 10 bytes are taken, the next
  // round offers the remaining 6 from b + 4.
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

std::string fileError(const std::string& op, const std::string& path, int err) {
  std::string reason = std::generic_category().message(err);
  // Only an ASCII capital is shifted, 'P' (80) + 32 giving 'p' (112); other first characters stay.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return op + " " + path + ": " + reason;
}

ErrKind errnoKind(int err) {
  switch (err) {
    case EEXIST:
      return ErrKind::exists;
    case ENOSPC:
    case EDQUOT:
      return ErrKind::noSpace;
    case EACCES:
    case EPERM:
      return ErrKind::noAccess;
    case EROFS:
      return ErrKind::readOnly;
    case ENAMETOOLONG:
      return ErrKind::nameTooLong;
    case ENOENT:
    // A parent that is not a folder means the path cannot exist.
    case ENOTDIR:
      return ErrKind::notFound;
    default:
      return ErrKind::io;
  }
}

Err fileErr(const std::string& op, const std::string& path, int err) {
  return Err(fileError(op, path, err), errnoKind(err));
}

}  // namespace tarnovid::platform
