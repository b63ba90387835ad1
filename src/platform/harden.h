// Closing ways into the process that the system leaves open by default.
#pragma once

namespace tarnovid::platform {

// On Windows: limits the DLL search of every later load to System32, so a DLL planted
// beside the program (a Downloads folder) or in the current folder is never loaded; the
// DLLs that are not among Windows' known DLLs are delay-loaded (cmake/windows.cmake), so
// none is loaded before this call. Call it first thing in main. Nothing elsewhere.
void hardenProcess();

}  // namespace tarnovid::platform
