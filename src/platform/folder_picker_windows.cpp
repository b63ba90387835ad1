// The shell's folder dialog. It needs a single-threaded COM apartment on the thread that
// shows it, so every dialog gets a thread of its own that prepares COM, shows the dialog
// and undoes it again.
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <objbase.h>
#include <shlobj.h>

#include <system_error>
#include <thread>

#include "platform/folder_picker.h"
#include "platform/windows/win32.h"

namespace tarnovid::platform {
namespace {

constexpr std::size_t kBufUnits = 1024;

std::string showDialog(const std::wstring& title) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // its result does not matter
  std::wstring displayName(kBufUnits, L'\0');
  BROWSEINFOW bi{};
  bi.hwndOwner = GetForegroundWindow();
  bi.pidlRoot = nullptr;  // the tree starts at the desktop
  bi.pszDisplayName = displayName.data();
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  std::string result;
  if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi)) {
    std::wstring path(kBufUnits, L'\0');
    if (SHGetPathFromIDListW(list, path.data())) {
      path.resize(path.find(L'\0'));
      result = win::narrow(path);
    }
    CoTaskMemFree(list);
  }
  CoUninitialize();
  return result;
}

}  // namespace

std::string nativePickDir(const std::string& title) {
  std::string result;
  try {
    std::thread t([&] { result = showDialog(win::widen(title)); });
    t.join();
  } catch (const std::system_error&) {
    return {};  // no thread for the dialog: as if it could not be shown
  }
  return result;
}

}  // namespace tarnovid::platform
