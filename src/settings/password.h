// Stored passwords: the protection call `dpapi` over platform/protect.h, and the
// base64 form (standard alphabet with "=" padding, no line breaks) in which the
// protected bytes are kept in the settings file.
//
// Thread-safety: all functions are safe on any thread; they keep no state.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tarnovid::settings {

enum class DpapiOp { protect, unprotect };

// Protects or unprotects `bytes` for the current user; the key (where the platform
// needs one) lies in `keyFolder`. Empty input gives empty output at once, without
// touching the key. Errors carry the prefix "dpapi: ".
Result<std::string> dpapi(DpapiOp op, std::string_view bytes, const std::string& keyFolder);

std::string base64Encode(std::string_view bytes);

// Decodes standard base64. Line feeds and carriage returns are skipped anywhere; any
// other character outside the alphabet, missing or misplaced padding, or text after
// the padding is an error.
Result<std::string> base64Decode(std::string_view text);

}  // namespace tarnovid::settings
