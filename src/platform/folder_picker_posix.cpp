// On Linux desktops the dialog is zenity's (GNOME and most others) or else kdialog's
// (KDE). Either prints the chosen path and a line feed and exits 0, or exits non-zero
// when the user cancels.
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tarnovid::platform {
namespace {

bool hasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The dialog program and its arguments, or an empty program when there is none.
std::pair<std::string, std::vector<std::string>> dialogCommand(const std::string& title) {
  if (std::string z = findOnPath("zenity"); !z.empty())
    return {z, {"--file-selection", "--directory", "--title=" + title}};
  if (std::string k = findOnPath("kdialog"); !k.empty())
    return {k, {"--getexistingdirectory", "--title", title}};
  return {};
}

}  // namespace

std::string nativePickDir(const std::string& title) {
  if (!hasDisplay()) return {};
  auto [program, args] = dialogCommand(title);
  if (program.empty()) return {};
  auto child = Child::start(program, args, Output::pipe);
  if (!child) return {};
  std::string out;
  char buf[4096];
  for (long n; (n = (*child)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  if (!(*child)->wait()) return {};  // cancelled or failed
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty() || out.front() != '/' || !isFolder(out)) return {};
  return out;
}

}  // namespace tarnovid::platform
