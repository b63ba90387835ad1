#include "job/fetch.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "job/naming.h"
#include "platform/fd_io.h"

namespace tarnovid {
namespace {

constexpr double kMiB = 1048576.0;

std::string lastElement(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

void showProgress(const Reporter& rep, const FetchShow& show, std::int64_t bytes) {
  int total = show.total > 0 ? show.total : 1;
  char buf[64];
  std::snprintf(buf, sizeof buf, " - %.1f MB", static_cast<double>(bytes) / kMiB);
  std::string msg =
      "(" + std::to_string(show.index + 1) + "/" + std::to_string(total) + ") " + show.label + buf;
  int percent = show.index * 100 / total;
  rep.setProg([&](Progress& p) {
    p.Msg = std::move(msg);
    p.Percent = percent;
  });
}

}  // namespace

bool fetch(const Clip& clip, Nvr& conn, const std::string& path, const FetchShow& show,
           const Reporter& rep) {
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
  auto progress = [&](std::int64_t bytes) { showProgress(rep, show, bytes); };
  Status r = conn.Download(clip.URI, write, progress, rep.stopRequested);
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
