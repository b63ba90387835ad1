// On Windows the temporary folder is the user's own (under the profile, closed to other
// users by its access list), so a folder or file there needs only to be what it seems:
// a real folder or file, not a junction or link that leads elsewhere. Two running copies
// of the program are kept apart by a named mutex per folder.
#include <windows.h>

#include "platform/crypto.h"
#include "platform/private_dir.h"
#include "platform/windows/win32.h"
#include "util/ascii.h"

namespace tarnovid::platform {
namespace {

DWORD attributes(const std::string& path) { return GetFileAttributesW(win::widen(path).c_str()); }

}  // namespace

bool privateFolder(const std::string& dir) {
  DWORD a = attributes(dir);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool ownFile(const std::string& path) {
  DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

FolderLock::FolderLock(const std::string& dir) {
  // A mutex name cannot hold backslashes; the folder's digest names it. "Local\" keeps it
  // within the user's session.
  const std::string digest = sha256(ascii::lower(dir));
  const std::wstring name = L"Local\\Tarnovid-unpack-" + win::widen(ascii::hex(digest.data(), 16));
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!m) return;
  DWORD w = WaitForSingleObject(m, INFINITE);
  // An abandoned mutex (its holder died) is ours now; the half-written copy it may have
  // left is rewritten by the caller.
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
    CloseHandle(m);
    return;
  }
  h_ = reinterpret_cast<std::intptr_t>(m);
}

FolderLock::~FolderLock() {
  if (!held()) return;
  HANDLE m = reinterpret_cast<HANDLE>(h_);
  ReleaseMutex(m);
  CloseHandle(m);
}

}  // namespace tarnovid::platform
