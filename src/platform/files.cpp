// The parts of the file layer that need nothing of the platform beyond files.h itself.
#include "platform/files.h"

#include <filesystem>
#include <system_error>

namespace tarnovid::platform {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

std::optional<std::uint64_t> freeSpace(const std::string& dir) {
  // Paths are UTF-8 on every platform; through char8_t the library takes them as such
  // (on Windows it would otherwise read them in the ANSI code page).
  std::u8string u8(dir.begin(), dir.end());
  std::error_code ec;
  std::filesystem::space_info s = std::filesystem::space(std::filesystem::path(u8), ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(s.available);
}

Result<File> createFresh(const std::string& path, Perm perm) {
  Result<File> f = createExclusive(path, perm);
  if (f || !linkStatus(path)) return f;
  // Something holds the name. The entry itself goes (a link, not what it points to);
  // a second clash means someone keeps putting things there, and that is reported.
  if (Status gone = removeFile(path); !gone) return gone;
  return createExclusive(path, perm);
}

Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
  Result<File> f = openRead(path);
  if (!f) return f;
  std::string out;
  std::string block(kReadBlock, '\0');
  for (;;) {
    Result<std::size_t> n = f->read(block.data(), block.size());
    if (!n) return n;
    if (*n == 0) break;
    if (out.size() + *n > maxBytes) return Err::io("read " + path + ": file too large");
    out.append(block, 0, *n);
  }
  (void)f->close();  // everything is read; a failing close loses nothing
  return out;
}

Status replaceFileAtomically(const std::string& path, std::string_view data, Perm perm) {
  const std::string dir = dirName(path);
  Result<File> tmp = createTemp(dir, baseName(path) + ".", ".tmp", perm);
  if (!tmp) return tmp;
  const std::string tmpPath = tmp->path();
  Status st = tmp->write(data.data(), data.size());
  if (st) st = tmp->sync();
  if (Status closed = tmp->close(); st && !closed) st = closed;
  if (st) st = renameReplace(tmpPath, path);
  if (!st) {
    (void)removeFile(tmpPath);
    return st;
  }
  syncDir(dir);
  return {};
}

}  // namespace tarnovid::platform
