// Protection of small secrets (stored passwords) for the current user: protect() turns
// bytes into opaque bytes that only unprotect() for the same user on the same machine
// turns back; damaged bytes and bytes protected for another user fail to unprotect.
//
// On POSIX the protection is AES-256-GCM under a random 256-bit key of this user, kept
// in `keyFolder` (the file "password.key", 0600, made on first protect). Platforms with a
// system facility for this (Windows' data protection) ignore `keyFolder`.
//
// Thread-safety: both calls may run on several threads and in several processes at once;
// the key file is created atomically, so all of them agree on one key.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tarnovid::platform {

// The protected form of `plain` (never empty for non-empty input). The error texts are
// the platform's own, without a prefix.
Result<std::string> protect(std::string_view plain, const std::string& keyFolder);

// The bytes that protect() was given; an error for damaged input, input protected under
// another key, or when this user has no key yet.
Result<std::string> unprotect(std::string_view sealed, const std::string& keyFolder);

}  // namespace tarnovid::platform
