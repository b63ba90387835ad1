// The file layer on POSIX. Paths are bytes here, so UTF-8 text is passed through as it is;
// every descriptor is opened close-on-exec, and creation always carries O_EXCL, which
// makes open fail on any existing entry, a dangling symbolic link included.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/posix/fd_io.h"

namespace tarnovid::platform {
namespace {

// A path with a NUL in it would be cut short by every system call; it names no file.
bool usable(const std::string& path) { return path.find('\0') == std::string::npos; }

Err ioErr(const std::string& op, const std::string& path, int err) {
  return fileErr(op, path, err);
}

Err invalid(const std::string& op, const std::string& path) { return ioErr(op, path, EINVAL); }

mode_t modeOf(Perm p) {
  switch (p) {
    case Perm::privateFile:
      return 0600;
    case Perm::executable:
      return 0755;
    case Perm::normal:
      break;
  }
  return 0666;
}

std::optional<FileInfo> infoOf(const struct stat& st) {
  FileInfo fi;
  fi.isDir = S_ISDIR(st.st_mode);
  fi.isRegular = S_ISREG(st.st_mode);
  fi.isSymlink = S_ISLNK(st.st_mode);
  fi.size = static_cast<std::int64_t>(st.st_size);
  fi.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return fi;
}

}  // namespace

// ---- paths ----

std::string joinPath(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).lexically_normal().string();
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? std::string("/") : path.substr(0, end + 1);
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.string();
}

std::string programFileName(const std::string& base) { return base; }

std::string withSlashes(const std::string& path) { return path; }

// ---- status ----

std::optional<FileInfo> status(const std::string& path) {
  struct stat st {};
  if (!usable(path) || stat(path.c_str(), &st) != 0) return std::nullopt;
  return infoOf(st);
}

std::optional<FileInfo> linkStatus(const std::string& path) {
  struct stat st {};
  if (!usable(path) || lstat(path.c_str(), &st) != 0) return std::nullopt;
  return infoOf(st);
}

bool exists(const std::string& path) { return status(path).has_value(); }

// ---- folders ----

Status makeDirs(const std::string& dir, DirMode mode) {
  if (!usable(dir) || dir.empty()) return invalid("mkdir", dir);
  const mode_t bits = mode == DirMode::privateDir ? 0700 : 0755;
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    if (dir[pos - 1] == '/') continue;  // "//" or a trailing "/"
    const std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), bits) == 0 || errno == EEXIST) continue;
    const int err = errno;
    struct stat st {};
    // Some systems report another reason for a folder that is there (a read-only one).
    if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ioErr("mkdir", part, err);
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return ioErr("mkdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return ioErr("mkdir", dir, EEXIST);
  return {};
}

Status createPrivateDir(const std::string& dir) {
  if (!usable(dir) || dir.empty()) return invalid("mkdir", dir);
  if (mkdir(dir.c_str(), 0700) != 0) return ioErr("mkdir", dir, errno);
  return {};
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (!usable(dir)) return names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(d);
  return names;
}

// ---- removal and renames ----

Status once::removeFile(const std::string& path) {
  if (!usable(path)) return invalid("remove", path);
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  // unlink refuses folders (EISDIR on Linux, EPERM elsewhere).
  if ((errno == EISDIR || errno == EPERM) && rmdir(path.c_str()) == 0) return {};
  return ioErr("remove", path, errno);
}

Status once::renameReplace(const std::string& from, const std::string& to) {
  if (!usable(from) || !usable(to)) return invalid("rename", from + " " + to);
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  return ioErr("rename", from + " " + to, errno);
}

Result<bool> once::renameNoReplace(const std::string& from, const std::string& to) {
  const std::string both = from + " " + to;
  if (!usable(from) || !usable(to)) return invalid("rename", both);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // Some file systems (NFS, FUSE and others) do not take the flag; a hard link is just as
  // atomic: it fails on an existing name, and the old name is removed after it.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return ioErr("rename", both, errno);
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) != 0) {
      // Both names now lead to the file; the new one is the result, the old one goes.
      int err = errno;
      unlink(to.c_str());
      return ioErr("rename", both, err);
    }
    return true;
  }
  if (errno == EEXIST) return false;
  // No hard links either (FAT, exFAT): look, then rename.
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return false;
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  return ioErr("rename", both, errno);
}

void syncDir(const std::string& dir) {
  if (!usable(dir)) return;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

// ---- open files ----

File::~File() { (void)close(); }

File::File(File&& o) noexcept : h_(o.h_), path_(std::move(o.path_)) { o.h_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    (void)close();
    h_ = o.h_;
    path_ = std::move(o.path_);
    o.h_ = -1;
  }
  return *this;
}

bool File::isOpen() const { return h_ >= 0; }

Status File::write(const void* data, std::size_t n) {
  if (!isOpen()) return ioErr("write", path_, EBADF);
  if (!writeAll(static_cast<int>(h_), data, n)) return ioErr("write", path_, errno);
  return {};
}

Result<std::size_t> File::read(void* buf, std::size_t n) {
  if (!isOpen()) return ioErr("read", path_, EBADF);
  for (;;) {
    ssize_t got = ::read(static_cast<int>(h_), buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return ioErr("read", path_, errno);
  }
}

Result<std::size_t> File::readAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (!isOpen()) return ioErr("read", path_, EBADF);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(static_cast<int>(h_), static_cast<char*>(buf) + got, n - got,
                        static_cast<off_t>(offset + got));
    if (r == 0) break;
    if (r > 0)
      got += static_cast<std::size_t>(r);
    else if (errno != EINTR)
      return ioErr("read", path_, errno);
  }
  return got;
}

Result<std::uint64_t> File::size() {
  struct stat st {};
  if (!isOpen()) return ioErr("stat", path_, EBADF);
  if (fstat(static_cast<int>(h_), &st) != 0) return ioErr("stat", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Status File::sync() {
  if (!isOpen()) return ioErr("sync", path_, EBADF);
  if (fsync(static_cast<int>(h_)) != 0) return ioErr("sync", path_, errno);
  return {};
}

Status File::close() {
  if (!isOpen()) return {};
  int fd = static_cast<int>(h_);
  h_ = -1;
  // After an interrupted close the descriptor is gone on Linux; it must not be closed again.
  if (::close(fd) != 0 && errno != EINTR) return ioErr("close", path_, errno);
  return {};
}

namespace {

// O_EXCL fails on every existing entry, links included; O_NOFOLLOW says the same again
// for systems that would otherwise follow a final link.
int createFd(const std::string& path, Perm perm) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modeOf(perm));
}

}  // namespace

Result<File> createExclusive(const std::string& path, Perm perm) {
  if (!usable(path)) return invalid("open", path);
  int fd = createFd(path, perm);
  if (fd < 0) return ioErr("open", path, errno);
  File f;
  f.h_ = fd;
  f.path_ = path;
  return f;
}

Result<File> openRead(const std::string& path) {
  if (!usable(path)) return invalid("open", path);
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ioErr("open", path, errno);
  File f;
  f.h_ = fd;
  f.path_ = path;
  return f;
}

}  // namespace tarnovid::platform
