#include <windows.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/windows/win32.h"

namespace tarnovid::platform {

// url.dll's FileProtocolHandler hands the address to the user's default browser, as a
// click on a link would. rundll32 itself shows nothing, so it starts hidden.
void openBrowser(const std::string& url) {
  startDetached("rundll32", {"url.dll,FileProtocolHandler", url});
}

// Explorer is an ordinary window for the user. It reads an argument beginning with "/"
// as one of its switches, so the folder goes to it as an absolute path.
void openFolder(const std::string& dir) {
  auto s = win::spawn("explorer", {absolutePath(dir)}, win::Window::shown, win::Lifetime::detached,
                      Output::null);
  if (s) CloseHandle(s->process);
}

}  // namespace tarnovid::platform
