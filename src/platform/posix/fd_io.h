// Writing to a file descriptor in full, and the wording and kind of a failed file operation.
#pragma once

#include <cstddef>
#include <string>

#include "util/result.h"

namespace tarnovid::platform {

// Writes all n bytes at p to fd, going on after short writes and interruptions; false on
// the first failure (errno tells why).
bool writeAll(int fd, const void* p, std::size_t n);

// "op path: reason", the reason being the system's text for errno value `err` starting
// lower-case as the program's error texts do, e.g. "mkdir /x/y: permission denied".
std::string fileError(const std::string& op, const std::string& path, int err);

// The kind of a failed file operation for errno value `err`: one of the causes callers
// decide on (exists, noSpace, ...) when it is one of them, else plain io.
ErrKind errnoKind(int err);

// fileError's text with errnoKind's kind.
Err fileErr(const std::string& op, const std::string& path, int err);

}  // namespace tarnovid::platform
