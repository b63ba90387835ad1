#include <windows.h>

#include "platform/harden.h"

namespace tarnovid::platform {

void hardenProcess() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The current folder is also left out of the search of LoadLibrary calls that name
  // no flags of their own.
  SetDllDirectoryW(L"");
}

}  // namespace tarnovid::platform
