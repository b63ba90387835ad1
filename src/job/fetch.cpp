#include "job/fetch.h"

#include "job/naming.h"
#include "platform/files.h"

namespace tarnovid {

std::optional<std::string> fetch(const Clip& clip, Nvr& conn, const std::string& path,
                                 const std::string& name, const FetchShow& show,
                                 const Reporter& rep, JobBoard& board) {
  const std::string tmp = fetchTempPath(path);
  // A new file, never one that is there already: a link planted under the name is
  // removed, not written through.
  Result<platform::File> f = platform::createFresh(tmp);
  if (!f) {
    rep.logLine("Eroare " + platform::baseName(path) + ": " + f.error());
    return std::nullopt;
  }

  auto write = [&](const char* data, std::size_t n) { return f->write(data, n); };
  Status r;
  {
    TransferScope transfer(board, show);
    auto progress = [&](std::int64_t bytes) { transfer.update(bytes); };
    r = conn.Download(clip.URI, write, progress, rep.stopRequested);
  }
  (void)f->close();

  if (r) {
    Result<std::string> moved = moveToFreeName(tmp, path, name);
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
