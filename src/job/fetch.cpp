#include "job/fetch.h"

#include <cstdio>

#include "job/naming.h"
#include "platform/files.h"

namespace tarnovid {

bool fetch(const Clip& clip, Nvr& conn, const std::string& path, const FetchShow& show,
           const Reporter& rep, JobBoard& board) {
  const std::string tmp = fetchTempPath(path);
  // A new file, never one that is there already: a left-over of ours is replaced, and a
  // link planted under the name is removed, not written through.
  Result<platform::File> f = platform::createFresh(tmp);
  if (!f) {
    rep.logLine("Eroare " + platform::baseName(path) + ": " + f.error());
    return false;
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
    Status moved = platform::renameReplace(tmp, path);
    if (moved) return true;
    // The target does not hold the recording, so this is no success. The complete
    // recording stays under its ".part" name, where the user can still rescue it.
    rep.logLine("Eroare " + show.label + ": " + moved.error());
    return false;
  }
  (void)platform::removeFile(tmp);
  if (!r.isStopped()) rep.logLine("Eroare " + show.label + ": " + r.error());
  return false;
}

}  // namespace tarnovid
