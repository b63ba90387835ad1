// The parts of the file layer that need nothing of the platform beyond files.h itself.
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/crypto.h"
#include "platform/file_ops.h"
#include "util/ascii.h"

namespace tarnovid::platform {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kTempRandomBytes = 6;  // 12 hex digits
constexpr int kTempTries = 100;

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::atomic<milliseconds::rep> busyWaitMs{30000};
// A refusal of access that is not a held file is given this long to go away.
constexpr milliseconds kDeniedWait{1000};

// Runs `op` until it succeeds or fails for another reason than a held file (or, for a
// short while, a refused access), pausing a little longer each time.
template <class F>
auto whileHeld(F op) -> decltype(op()) {
  const Clock::time_point start = Clock::now();
  milliseconds pause{10};
  for (;;) {
    auto r = op();
    if (r) return r;
    const milliseconds limit = r.kind() == ErrKind::busy       ? busyWait()
                               : r.kind() == ErrKind::noAccess ? std::min(kDeniedWait, busyWait())
                                                               : milliseconds{0};
    const auto left = limit - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    if (left <= milliseconds{0}) return r;
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, milliseconds{500});
  }
}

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

milliseconds busyWait() { return milliseconds{busyWaitMs.load()}; }

void setBusyWait(milliseconds limit) { busyWaitMs.store(limit.count()); }

Err once::busy(const std::string& path) {
  return Err("fisierul e tinut deschis de alt program: " + baseName(path), ErrKind::busy);
}

Status removeFile(const std::string& path) {
  return whileHeld([&] { return once::removeFile(path); });
}

Status renameReplace(const std::string& from, const std::string& to) {
  return whileHeld([&] { return once::renameReplace(from, to); });
}

Result<bool> renameNoReplace(const std::string& from, const std::string& to) {
  return whileHeld([&] { return once::renameNoReplace(from, to); });
}

Result<File> createTemp(const std::string& dir, const std::string& prefix,
                        const std::string& suffix, Perm perm) {
  for (int attempt = 1;; ++attempt) {
    unsigned char raw[kTempRandomBytes];
    if (!randomBytes(raw, sizeof raw)) return Err::io("open " + dir + ": no random source");
    std::string name = prefix;
    name += ascii::hex(raw, sizeof raw);
    name += suffix;
    Result<File> f = createExclusive(joinPath(dir, name), perm);
    if (f || attempt == kTempTries || f.kind() != ErrKind::exists) return f;
  }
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
