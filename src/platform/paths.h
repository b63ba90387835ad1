// The folders and files the program finds on the system.
#pragma once

#include <string>

namespace tarnovid::platform {

// The user's configuration folder: $XDG_CONFIG_HOME when set and not empty, else
// $HOME/.config, else "." (the current directory).
std::string configBase();

// The temporary folder: $TMPDIR when set and not empty, else "/tmp".
std::string tempDir();

// A folder that only this user may enter, for files that hold a secret of the run:
// $XDG_RUNTIME_DIR when it is an absolute folder of this user's that nobody else may
// enter, else "tarnovid-UID" in tempDir(), made with mode 0700 (an entry of that name
// that is not such a folder of ours is not used). On Windows %LOCALAPPDATA%\Tarnovid,
// created if need be (the user's profile is closed to other users). Empty when there is
// no such folder.
std::string privateRunDir();

// The folder for the program's own files of this user on this machine (the unpacked
// FFmpeg): "%LOCALAPPDATA%\Tarnovid" on Windows, a folder of the user's profile closed to
// other users ("<temporary folder>\Tarnovid" when LOCALAPPDATA is unset);
// "<temporary folder>/Tarnovid" elsewhere, which callers must check with privateFolder
// (platform/private_dir.h) since the temporary folder is shared. Not created here.
std::string localDataDir();

// The full path of the running executable, or empty when it cannot be found.
std::string ownExecutable();

// The first executable regular file called `name` in an absolute entry of PATH, or
// empty. Relative entries (and the empty entry) are skipped so that the current
// directory is never searched by accident.
std::string findOnPath(const std::string& name);

// True for an existing regular file that this user may execute.
bool isExecutableFile(const std::string& path);

}  // namespace tarnovid::platform
