// Unpacking the built-in FFmpeg into a folder of the temporary folder.
//
// The copy is executed later, so the folder must be this user's own and closed to
// everybody else's writes (on Linux the temporary folder is shared by all users, and a
// copy planted there by someone else would run with our rights). Within the process one
// mutex, and between processes an flock on the folder, keep two unpackings apart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "platform/fd_io.h"

namespace tarnovid {
namespace {

constexpr const char* kDefaultName = "ffmpeg";
constexpr std::size_t kOutBuf = 256 * 1024;

std::mutex unpackMu;

// The file name stored in the FNAME field of the gzip header (its last path element),
// kDefaultName when the header stores none, or false for a header that does not read.
bool headerName(std::string_view gz, std::string& name) {
  if (gz.size() < 10 || uint8_t(gz[0]) != 0x1f || uint8_t(gz[1]) != 0x8b || gz[2] != 8)
    return false;
  const uint8_t flags = uint8_t(gz[3]);
  std::size_t pos = 10;
  if (flags & 0x04) {  // FEXTRA
    if (gz.size() < pos + 2) return false;
    pos += 2 + (uint8_t(gz[pos]) | (std::size_t(uint8_t(gz[pos + 1])) << 8));
  }
  name = kDefaultName;
  if (!(flags & 0x08)) return pos <= gz.size();  // no FNAME
  if (pos > gz.size()) return false;
  std::size_t end = gz.find('\0', pos);
  if (end == std::string_view::npos) return false;
  std::string stored(gz.substr(pos, end - pos));
  stored = stored.substr(stored.find_last_of("/\\") + 1);
  if (!stored.empty() && stored != "." && stored != "..") name = stored;
  return true;
}

// True for a real folder (not a link) of this user that nobody else may write into.
bool privateFolder(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool reusable(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         std::size_t(st.st_size) > kReuseThreshold;
}

bool makeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return privateFolder(dir);
}

// Inflates the whole stream into fd. Success only at the stream's end, which zlib
// reaches after it has checked the trailer's CRC-32 and length.
bool inflateInto(std::string_view gz, int fd) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  std::vector<unsigned char> out(kOutBuf);
  const auto* in = reinterpret_cast<const unsigned char*>(gz.data());
  std::size_t left = gz.size();
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (zs.avail_in == 0 && left > 0) {
      zs.next_in = const_cast<unsigned char*>(in);
      zs.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
      in += zs.avail_in;
      left -= zs.avail_in;
    }
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    if (!platform::writeAll(fd, out.data(), out.size() - zs.avail_out)) rc = Z_ERRNO;
    if (rc == Z_OK && zs.avail_in == 0 && left == 0 && zs.avail_out != 0) rc = Z_BUF_ERROR;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// Writes "<path>.tmp" and renames it to path; leaves no ".tmp" file on failure.
bool unpackTo(std::string_view gz, const std::string& path) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  // A left-over ".tmp" keeps its old mode through open; the copy must be executable.
  bool ok = fchmod(fd, 0755) == 0 && inflateInto(gz, fd);
  ok = (close(fd) == 0) && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

class FolderLock {
 public:
  explicit FolderLock(const std::string& dir)
      : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::string unpackGzip(std::string_view gz, const std::string& folder) {
  std::string name;
  if (!headerName(gz, name)) return {};
  std::string path = folder + "/" + name;  // not const: returned by move
  std::lock_guard<std::mutex> lk(unpackMu);
  if (reusable(path) && privateFolder(folder)) return path;
  if (!makeFolder(folder)) return {};
  FolderLock lock(folder);
  if (!lock.held()) return {};
  // Another process may have finished the copy while this one waited for the lock.
  if (reusable(path)) return path;
  return unpackTo(gz, path) ? path : std::string();
}

}  // namespace tarnovid
