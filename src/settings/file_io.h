// Whole-file reads and atomic whole-file replacement for the settings folder.
//
// Thread-safety: safe on any thread; two writers of one path must be serialised by the
// caller (the last rename wins).
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tarnovid::settings {

// Creates `dir` and every missing parent with permissions 0700.
Status makeDirs(const std::string& dir);

Result<std::string> readWholeFile(const std::string& path);

// Writes `data` to a fresh temporary file beside `path` (named after it, mode 0600),
// flushes it to disk and renames it over `path`. On any failure the temporary file is
// removed and `path` keeps its old content.
Status replaceFile(const std::string& path, std::string_view data);

}  // namespace tarnovid::settings
