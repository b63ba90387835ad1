#include "media/attempts.h"

#include "platform/files.h"

namespace tarnovid {
namespace {

// Without a check of the caller's: the output's folder must still be there.
Status folderStillThere(const std::string& out) {
  const std::string dir = platform::dirName(out);
  std::optional<platform::FileInfo> fi = platform::status(dir.empty() ? "." : dir);
  if (!fi || !fi->isDir) return Err("dosarul nu mai exista: " + dir, ErrKind::notFound);
  return {};
}

}  // namespace

Status makeFresh(const std::string& path) {
  Result<platform::File> made = platform::createFresh(path);
  if (!made) return made;
  (void)made->close();
  return {};
}

Status writeWorkFile(const std::string& path, const std::string& text) {
  Result<platform::File> f = platform::createFresh(path);
  if (!f) return f;
  Status st = f->write(text.data(), text.size());
  Status closed = f->close();
  return st ? closed : st;
}

Status runForOutput(const FFmpegCtx& ff, const std::string& exe,
                    const std::vector<std::string>& args, const std::string& out) {
  Status st = makeFresh(out);
  if (st) {
    st = ff.run(exe, args);
    // Asked while the partial output still takes its room: a full disk is full now.
    if (!st && !st.isStopped() && !st.isNotStarted()) {
      Status place = ff.outputCheck ? ff.outputCheck(out) : folderStillThere(out);
      if (!place) st = place.isIo() ? place : Err::io(place.error());
    }
  }
  if (st) {
    std::optional<platform::FileInfo> fi = platform::linkStatus(out);
    if (!fi || !fi->isRegular || fi->size <= 0) st = Err("fisier gol");
  }
  if (!st) (void)platform::removeFile(out);
  return st;
}

Result<std::size_t> tryAttempts(const FFmpegCtx& ff, const std::string& exe, const std::string& out,
                                const std::vector<std::size_t>& attempts,
                                const std::function<std::vector<std::string>(std::size_t)>& build) {
  Status last = Err("fisier gol");
  for (std::size_t a : attempts) {
    last = runForOutput(ff, exe, build(a), out);
    if (last) return a;
    if (endsLadder(last)) return last;
  }
  return last;
}

}  // namespace tarnovid
