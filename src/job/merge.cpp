#include "job/merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ffmpeg/ffmpeg.h"
#include "job/naming.h"
#include "platform/fd_io.h"

namespace tarnovid {
namespace {

constexpr std::size_t kCopyBuf = 256 * 1024;

// Windows paths may use backslashes, which FFmpeg's list reader takes as escapes outside
// quotes; they become slashes there. Elsewhere a backslash is an ordinary character of
// a file name and stays, since inside single quotes the reader takes it literally.
#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

std::string sysErr(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::strerror(errno);
}

// The part as an absolute path: the concat demuxer resolves a relative name against the
// list file's folder, not the working folder, so a part "Rec/x.mp4" listed in
// "Rec/out.mp4.list.txt" would be looked for as "Rec/Rec/x.mp4".
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.string();
}

// One "file '...'" line per part. The concat demuxer reads quoted text up to the next
// quote, so a quote inside a path is closed, escaped and reopened.
std::string concatList(const std::vector<std::string>& parts) {
  std::string list;
  for (const std::string& listed : parts) {
    const std::string part = absolutePath(listed);
    list += "file '";
    for (char c : part) {
      if (c == '\\' && kBackslashSeparates)
        list += '/';
      else if (c == '\'')
        list += "'\\''";
      else
        list += c;
    }
    list += "'\n";
  }
  return list;
}

Status writeList(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err(sysErr("open", path));
  bool ok = platform::writeAll(fd, text.data(), text.size());
  int savedErrno = errno;
  close(fd);
  errno = savedErrno;
  if (!ok) return Err(sysErr("write", path));
  return {};
}

// Joins with FFmpeg's concat demuxer; the list file never outlives the run.
Status ffmpegJoin(const FFmpegCtx& ff, const std::string& exe,
                  const std::vector<std::string>& parts, const std::string& out,
                  const std::string& list) {
  if (Status st = writeList(list, concatList(parts)); !st) return st;
  Status st = ff.run(
      exe, {"-y", "-f", "concat", "-safe", "0", "-i", fileArg(list), "-c", "copy", fileArg(out)});
  unlink(list.c_str());
  return st;
}

// An MP4 (ISO base media) file starts with its "ftyp" box.
bool isMp4(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[8];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  return n == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

bool anyMp4(const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (isMp4(p)) return true;
  return false;
}

Status appendFile(int outFd, const std::string& part, std::vector<char>& buf) {
  int in = open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Err(sysErr("open", part));
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Status st = Err(sysErr("read", part));
      close(in);
      return st;
    }
    if (n == 0) break;
    if (!platform::writeAll(outFd, buf.data(), std::size_t(n))) {
      Status st = Err(sysErr("write", part));
      close(in);
      return st;
    }
  }
  close(in);
  return {};
}

// Puts the parts' bytes one after the other into out, unchanged.
Status byteJoin(const std::vector<std::string>& parts, const std::string& out) {
  int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Err(sysErr("open", out));
  std::vector<char> buf(kCopyBuf);
  for (const std::string& part : parts) {
    if (Status st = appendFile(fd, part, buf); !st) {
      close(fd);
      return st;
    }
  }
  close(fd);
  return {};
}

// Gives the finished join its final name; a failed one leaves nothing behind.
Status finish(const Status& joined, const std::string& tmp, const std::string& out) {
  if (!joined) {
    unlink(tmp.c_str());
    return joined;
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    Status st = Err("rename " + tmp + " " + out + ": " + std::strerror(errno));
    unlink(tmp.c_str());
    return st;
  }
  return {};
}

}  // namespace

Result<MergeMethod> mergeFiles(const FFmpegCtx& ff, const std::vector<std::string>& parts,
                               const std::string& out) {
  // Both ways write beside the output and rename when complete, so a half-joined file
  // never carries the final name.
  const std::string tmp = mergeTempPath(out);
  const std::string exe = ff.find();
  Status joined = exe.empty()
                      ? Status(Err("ffmpeg lipseste"))
                      : finish(ffmpegJoin(ff, exe, parts, tmp, mergeListPath(out)), tmp, out);
  if (joined) return MergeMethod::ffmpeg;
  if (joined.isStopped()) return joined;
  // MP4 files put end to end play as their first part alone: a join that only looks
  // like success. Raw recorder streams, on the other hand, do join this way.
  if (anyMp4(parts)) return Err(exe.empty() ? joined.error() : "ffmpeg: " + joined.error());
  if (Status st = finish(byteJoin(parts, tmp), tmp, out); !st) return st;
  return MergeMethod::bytes;
}

}  // namespace tarnovid
