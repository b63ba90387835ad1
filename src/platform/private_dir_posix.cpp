// On Linux the temporary folder is shared by all users: the app folder in it must be this
// user's, closed to everybody else's writes, and the copy in it this user's file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_dir.h"

namespace tarnovid::platform {

bool privateFolder(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ownFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

FolderLock::FolderLock(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX) != 0) {
    close(fd);
    return;
  }
  h_ = fd;
}

FolderLock::~FolderLock() {
  if (held()) close(static_cast<int>(h_));  // closing releases the lock
}

}  // namespace tarnovid::platform
