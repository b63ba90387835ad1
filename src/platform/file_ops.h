// The single attempts behind files.h's removals and renames, one implementation per
// platform (files_posix.cpp, files_windows.cpp). files.cpp wraps each in the wait for a
// file that another program holds open. Not for use outside src/platform.
//
// A file held open by another program fails with ErrKind::busy and the text
// busyText(NAME) of the held file, whatever the system's own words.
#pragma once

#include <string>

#include "util/result.h"

namespace tarnovid::platform::once {

Status removeFile(const std::string& path);
Status renameReplace(const std::string& from, const std::string& to);
Result<bool> renameNoReplace(const std::string& from, const std::string& to);

// The error of an operation that met `path` held open by another program.
Err busy(const std::string& path);

}  // namespace tarnovid::platform::once
