#include "platform/process.h"
#include "platform/shell.h"

namespace tarnovid::platform {

void openBrowser(const std::string& url) { startDetached("xdg-open", {url}); }

void openFolder(const std::string& dir) { startDetached("xdg-open", {dir}); }

}  // namespace tarnovid::platform
