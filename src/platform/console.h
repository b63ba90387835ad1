// The console of the program that started this one, for the few lines the program
// writes when asked from a command line (--version, --help).
#pragma once

namespace tarnovid::platform {

// Where the program runs without a console of its own (a windowed Windows program
// started from cmd.exe or PowerShell), sends standard output and standard error to the
// console of the program that started it, if it has one. Standard streams that already
// lead somewhere (a file, a pipe) are left as they are. Elsewhere it does nothing.
void useParentConsole();

}  // namespace tarnovid::platform
