#include "job/fetch.h"

#include <cstdio>

#include "job/naming.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

constexpr double kMiB = 1048576.0;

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

std::optional<std::string> fetch(const Clip& clip, Nvr& conn, const std::string& dir,
                                 const std::string& name, const FetchShow& show,
                                 const Reporter& rep) {
  Result<std::string> target = uniquePath(dir, name);
  if (!target) {
    rep.logLine("Eroare " + name + ": " + target.error());
    return std::nullopt;
  }
  const std::string tmp = fetchTempPath(*target);
  // A new file, never one that is there already: a link planted under the name is
  // removed, not written through.
  Result<platform::File> f = platform::createFresh(tmp);
  if (!f) {
    rep.logLine("Eroare " + platform::baseName(*target) + ": " + f.error());
    return std::nullopt;
  }

  auto write = [&](const char* data, std::size_t n) { return f->write(data, n); };
  auto progress = [&](std::int64_t bytes) { showProgress(rep, show, bytes); };
  Status r = conn.Download(clip.URI, write, progress, rep.stopRequested);
  (void)f->close();

  if (r) {
    Result<std::string> moved = moveToFreeName(tmp, dir, name);
    if (moved) return *moved;
    // No final name holds the recording, so this is no success. The complete recording
    // stays under its ".part" name, where the user can still rescue it.
    rep.logLine("Eroare " + show.label + ": " + moved.error());
    return std::nullopt;
  }
  (void)platform::removeFile(tmp);
  if (!r.isStopped()) rep.logLine("Eroare " + show.label + ": " + r.error());
  return std::nullopt;
}

}  // namespace tarnovid
