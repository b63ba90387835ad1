// Folders of the program's own from which it runs programs (the unpacked FFmpeg): whether
// a folder and a file belong to this user alone, and a lock that keeps two running copies
// of the program from writing into one such folder at once.
//
// Thread-safety: the checks may run on any thread; a lock is held by the thread that made
// it.
#pragma once

#include <cstdint>
#include <string>

namespace tarnovid::platform {

// True for a real folder (not a link) of this user that nobody else may write into: a
// program found there is executed, so nobody else may have put it there.
bool privateFolder(const std::string& dir);

// True for a regular file (not a link) of this user.
bool ownFile(const std::string& path);

// Held for its life: excludes other processes that take the same lock on the same folder.
// Taking it waits for the holder to let go.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False when the lock could not be taken.
  bool held() const { return h_ != -1; }

 private:
  std::intptr_t h_ = -1;  // the folder's descriptor, or a Windows HANDLE
};

}  // namespace tarnovid::platform
