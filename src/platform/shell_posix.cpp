#include "platform/process.h"
#include "platform/shell.h"

namespace tarnovid::platform {

void openBrowser(const std::string& url) { startDetached("xdg-open", {url}); }

// A folder typed as "-x" would reach xdg-open as an option; "./-x" is the same folder.
void openFolder(const std::string& dir) {
  startDetached("xdg-open", {dir.empty() || dir[0] == '/' ? dir : "./" + dir});
}

}  // namespace tarnovid::platform
