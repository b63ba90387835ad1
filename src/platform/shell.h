// Handing things to the desktop: the default browser and the file manager.
#pragma once

#include <string>

namespace tarnovid::platform {

// Opens `url` in the user's default browser and returns at once; failures are ignored.
// The opener runs without a window of its own and is reaped in the background.
void openBrowser(const std::string& url);

// Shows `dir` in the desktop's file manager as an ordinary window; does not wait and
// ignores failures.
void openFolder(const std::string& dir);

}  // namespace tarnovid::platform
