#include "job/merge.h"

#include <cstring>
#include <optional>
#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "job/naming.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

constexpr std::size_t kCopyBuf = 256 * 1024;

// One "file '...'" line per part. Each part is listed by its absolute path: the concat
// demuxer resolves a relative name against the list file's folder, not the working
// folder, so a part "Rec/x.mp4" listed in "Rec/out.mp4.list.txt" would be looked for as
// "Rec/Rec/x.mp4". Windows' backslashes, which the list reader takes as escapes, are
// written as slashes (elsewhere a backslash is part of a name, and inside single quotes
// the reader takes it literally). The reader reads quoted text up to the next quote, so a
// quote inside a path is closed, escaped and reopened.
std::string concatList(const std::vector<std::string>& parts) {
  std::string list;
  for (const std::string& listed : parts) {
    const std::string part = platform::withSlashes(platform::absolutePath(listed));
    list += "file '";
    for (char c : part) {
      if (c == '\'')
        list += "'\\''";
      else
        list += c;
    }
    list += "'\n";
  }
  return list;
}

Status writeList(const std::string& path, const std::string& text) {
  Result<platform::File> f = platform::createFresh(path);
  if (!f) return f;
  Status st = f->write(text.data(), text.size());
  (void)f->close();
  return st;
}

// A file FFmpeg has written and that is still the regular file made for it.
bool regularFile(const std::string& path) {
  std::optional<platform::FileInfo> fi = platform::linkStatus(path);
  return fi && fi->isRegular;
}

// Joins with FFmpeg's concat demuxer; the list file never outlives the run. The output
// is made here, new and empty, before FFmpeg opens it, so FFmpeg writes into a file of
// ours and not through anything planted under the name.
Status ffmpegJoin(const FFmpegCtx& ff, const std::string& exe,
                  const std::vector<std::string>& parts, const std::string& out,
                  const std::string& list) {
  if (Status st = writeList(list, concatList(parts)); !st) return st;
  Result<platform::File> made = platform::createFresh(out);
  if (!made) {
    (void)platform::removeFile(list);
    return made;
  }
  (void)made->close();
  Status st = ff.run(
      exe, {"-y", "-f", "concat", "-safe", "0", "-i", fileArg(list), "-c", "copy", fileArg(out)});
  (void)platform::removeFile(list);
  if (st && !regularFile(out)) return Err("fisier gol");
  return st;
}

// An MP4 (ISO base media) file starts with its "ftyp" box.
bool isMp4(const std::string& path) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return false;
  char head[8];
  Result<std::size_t> n = f->read(head, sizeof head);
  return n && *n == sizeof head && std::memcmp(head + 4, "ftyp", 4) == 0;
}

bool anyMp4(const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (isMp4(p)) return true;
  return false;
}

Status appendFile(platform::File& out, const std::string& part, std::vector<char>& buf) {
  Result<platform::File> in = platform::openRead(part);
  if (!in) return in;
  for (;;) {
    Result<std::size_t> n = in->read(buf.data(), buf.size());
    if (!n) return n;
    if (*n == 0) return {};
    if (Status st = out.write(buf.data(), *n); !st) return st;
  }
}

// Puts the parts' bytes one after the other into out, unchanged.
Status byteJoin(const std::vector<std::string>& parts, const std::string& out) {
  Result<platform::File> f = platform::createFresh(out);
  if (!f) return f;
  std::vector<char> buf(kCopyBuf);
  for (const std::string& part : parts)
    if (Status st = appendFile(*f, part, buf); !st) return st;
  return f->close();
}

// Gives the finished join its final name, never replacing a file; a failed join leaves
// nothing behind.
Result<std::string> finish(const Status& joined, const std::string& tmp, const std::string& out,
                           const std::string& name) {
  if (!joined) {
    (void)platform::removeFile(tmp);
    return joined;
  }
  Result<std::string> path = moveToFreeName(tmp, out, name);
  if (!path) (void)platform::removeFile(tmp);
  return path;
}

}  // namespace

Result<Merged> mergeFiles(const FFmpegCtx& ff, const std::vector<std::string>& parts,
                          const std::string& out, const std::string& name) {
  // Both ways write beside the output and rename when complete, so a half-joined file
  // never carries the final name.
  const std::string tmp = mergeTempPath(out);
  const std::string exe = ff.find();
  Result<std::string> joined =
      exe.empty() ? Result<std::string>(Err("ffmpeg lipseste"))
                  : finish(ffmpegJoin(ff, exe, parts, tmp, mergeListPath(out)), tmp, out, name);
  if (joined) return Merged{MergeMethod::ffmpeg, *joined};
  if (joined.isStopped()) return joined;
  // MP4 files put end to end play as their first part alone: a join that only looks
  // like success. Raw recorder streams, on the other hand, do join this way.
  if (anyMp4(parts)) return Err(exe.empty() ? joined.error() : "ffmpeg: " + joined.error());
  Result<std::string> joinedBytes = finish(byteJoin(parts, tmp), tmp, out, name);
  if (!joinedBytes) return joinedBytes;
  return Merged{MergeMethod::bytes, *joinedBytes};
}

}  // namespace tarnovid
