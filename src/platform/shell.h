// Handing things to the desktop: the default browser and the file manager.
#pragma once

#include <string>

namespace tarnovid::platform {

// Opens `url` in the user's default browser and returns at once; failures are ignored.
// The opener runs without a window of its own and is reaped in the background. The
// address is on the opener's command line, which every user of the machine can read.
void openBrowser(const std::string& url);

// Opens `url`, which holds a secret, without putting it on any command line: writes a
// page that forwards to it into a new file in privateRunDir() (mode 0600), and opens
// that file (as a "file://" address). Returns the file's path, for the caller to remove when the
// program ends; empty when no file could be written, and then nothing is opened.
std::string openBrowserPrivately(const std::string& url);

// Shows `dir` in the desktop's file manager as an ordinary window; does not wait and
// ignores failures.
void openFolder(const std::string& dir);

}  // namespace tarnovid::platform
