#include "job/fetch.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "job/naming.h"
#include "platform/fd_io.h"

namespace tarnovid {
namespace {

std::string lastElement(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

bool fetch(const Clip& clip, Nvr& conn, const std::string& path, const FetchShow& show,
           const Reporter& rep, JobBoard& board) {
  const std::string tmp = fetchTempPath(path);
  // "w+b": read and write, created or emptied, permissions 0666 before the umask.
  std::FILE* f = std::fopen(tmp.c_str(), "w+b");
  if (!f) {
    rep.logLine("Eroare " + lastElement(path) + ": " + platform::fileError("open", tmp, errno));
    return false;
  }
  // Blocks arrive in 256 KiB pieces already; a stdio buffer would only copy them again.
  std::setvbuf(f, nullptr, _IONBF, 0);

  auto write = [&](const char* data, std::size_t n) -> Status {
    if (std::fwrite(data, 1, n, f) == n) return {};
    return Err(platform::fileError("write", tmp, errno));
  };
  Status r;
  {
    TransferScope transfer(board, show);
    auto progress = [&](std::int64_t bytes) { transfer.update(bytes); };
    r = conn.Download(clip.URI, write, progress, rep.stopRequested);
  }
  std::fclose(f);

  std::error_code ec;
  if (r) {
    std::filesystem::rename(tmp, path, ec);
    if (!ec) return true;
    // The target does not hold the recording, so this is no success. The complete
    // recording stays under its ".part" name, where the user can still rescue it.
    rep.logLine("Eroare " + show.label + ": " +
                platform::fileError("rename", tmp + " " + path, ec.value()));
    return false;
  }
  std::filesystem::remove(tmp, ec);
  if (!r.isStopped()) rep.logLine("Eroare " + show.label + ": " + r.error());
  return false;
}

}  // namespace tarnovid
