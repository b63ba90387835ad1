// The desktop's own folder-selection dialog.
//
// Thread-safety: takes no lock and touches no shared state; two calls at once show two
// dialogs.
#pragma once

#include <string>

namespace tarnovid::platform {

// Shows a modal folder dialog titled `title` and blocks until the user decides (no time
// limit). Returns the chosen folder's full path, or the empty text when the user
// cancelled, no dialog could be shown, or the answer is not an absolute path to a folder.
std::string nativePickDir(const std::string& title);

}  // namespace tarnovid::platform
