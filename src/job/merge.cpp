#include "job/merge.h"

#include <cstring>
#include <optional>
#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "job/naming.h"
#include "job/trim.h"
#include "media/attempts.h"
#include "media/cut.h"
#include "media/ffmpeg_args.h"
#include "media/framecrc.h"
#include "media/mp4_probe.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

constexpr std::size_t kCopyBuf = 256 * 1024;

// The first video packet of a part that is an edit-list cut lies before the part's
// start (see media/cut.h). FFmpeg's concat demuxer would put those frames on top of the end of
// the part before, which garbles the seam; only the first part may begin that way, since
// its lead-in then lies before the whole file and its edit list carries over.
constexpr double kLeadInSlack = 0.001;

// Which of `parts` after the first begin with frames before their start. One FFmpeg run
// reports the first video packet of each; when it cannot, none is taken for one.
Result<std::vector<bool>> laterLeadIns(const FFmpegCtx& ff, const std::string& exe,
                                       const std::vector<std::string>& parts) {
  std::vector<bool> lead(parts.size(), false);
  if (parts.size() < 2) return lead;
  std::vector<std::string> args = {"-y", "-copyts"};
  std::vector<std::string> reports;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    for (const std::string& a : ownInput("mov", parts[k])) args.push_back(a);
    reports.push_back(cutWorkPath(parts[k], ".probe.txt"));
  }
  for (std::size_t k = 0; k < reports.size(); ++k) {
    args.insert(args.end(), {"-map", std::to_string(k) + ":v:0", "-c", "copy", "-frames:v", "1",
                             "-f", "framecrc", fileArg(reports[k])});
  }
  Status st;
  for (const std::string& r : reports)
    if (st) st = makeFresh(r);
  if (st) st = ff.run(exe, args);
  for (std::size_t k = 0; k < reports.size(); ++k) {
    if (st) {
      Result<std::string> text = platform::readWholeFile(reports[k], 1 << 20);
      std::optional<PacketReport> r = text ? parseFramecrc(*text) : std::nullopt;
      lead[k + 1] = r && !r->packets.empty() && r->packets.front().pts < -kLeadInSlack;
    }
    (void)platform::removeFile(reports[k]);
  }
  if (st.isStopped()) return st;
  return lead;
}

// A copy of `part` that begins with its first picture: its head re-encoded, else its
// lead-in shown.
Status cleanStart(const FFmpegCtx& ff, const std::string& exe, const std::string& part,
                  const std::string& clean) {
  const CutSource src{ownInput("mov", part), 0, 0};
  // The part's streams are already what the joined file carries: copied as they are.
  const std::vector<std::size_t> copyAll = {1};
  Result<std::size_t> r = reencodeHeadCut(ff, exe, src, clean, copyAll, part);
  if (!r && !endsLadder(r)) r = keyframeCut(ff, exe, src, clean, copyAll, part);
  if (!r) return r;
  return {};
}

// The concat demuxer puts each part's sound right after the sound of the part before, as
// long as that lasts: AAC's priming samples at a part's start and the padding of its last
// frame (together up to a quarter of a second) would then push the sound of every later
// part further out of step with its picture. The sound of two or more parts is therefore
// decoded and encoded anew, each part's placed at the part's own start (samples that
// overlap the next part are dropped, a gap is filled with silence); the picture is copied.
// The ways of joining, tried in turn: that one, then every stream copied (one part alone
// has no seam, and takes only the second).
const std::vector<std::vector<std::string>> kJoinWays = {
    {"-c:v", "copy", "-af", "aresample=min_hard_comp=0.01:first_pts=0", "-c:a", "aac", "-b:a",
     "64k"},
    {"-c", "copy"},
};

// Joins with FFmpeg's concat demuxer; the list file and the working copies never outlive
// the run. Timestamps are kept as the parts have them, so that the first part's edit
// list carries over unchanged.
Status ffmpegJoin(const FFmpegCtx& ff, const std::string& exe,
                  const std::vector<std::string>& parts, const std::string& out,
                  const std::string& list) {
  Result<std::vector<bool>> lead = laterLeadIns(ff, exe, parts);
  if (!lead) return lead;
  std::vector<std::string> listed = parts, copies;
  Status st;
  for (std::size_t k = 1; k < parts.size() && st; ++k) {
    if (!(*lead)[k]) continue;
    copies.push_back(cutWorkPath(parts[k], ".clean.mp4"));
    st = cleanStart(ff, exe, parts[k], copies.back());
    listed[k] = copies.back();
  }
  if (st) st = writeWorkFile(list, concatList(listed));
  const std::vector<std::size_t> ways =
      parts.size() > 1 ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{1};
  if (st) {
    Result<std::size_t> joined = tryAttempts(ff, exe, out, ways, [&](std::size_t w) {
      std::vector<std::string> args = {"-y", "-copyts"};
      for (const std::string& a : concatInput(list)) args.push_back(a);
      args.insert(args.end(), kJoinWays[w].begin(), kJoinWays[w].end());
      for (const std::string& a : mp4Output(out)) args.push_back(a);
      return args;
    });
    if (!joined) st = joined;
  }
  (void)platform::removeFile(list);
  for (const std::string& c : copies) (void)platform::removeFile(c);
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

std::size_t countMp4(const std::vector<std::string>& parts) {
  std::size_t n = 0;
  for (const std::string& p : parts) n += isMp4(p) ? 1 : 0;
  return n;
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

// Reads the finished join back against its parts.
Status verifyJoin(const std::vector<std::string>& parts, const std::string& joined) {
  double total = 0;
  bool sound = false;
  for (const std::string& p : parts) {
    Result<Mp4Info> info = probeMp4(p);
    if (!info) return info.err().prefixed("verificare: " + platform::baseName(p) + ": ");
    total += info->duration("vide");
    sound = sound || info->has("soun");
  }
  Result<Mp4Info> info = probeMp4(joined);
  if (!info) return info.err().prefixed("verificare: ");
  if (!info->has("vide")) return Err("verificare: fisierul unit nu are imagine");
  if (sound && !info->has("soun")) return Err("verificare: fisierul unit nu are sunet");
  if (info->duration("vide") < total - kJoinSlack) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "verificare: fisierul unit are %.1f s din %.1f s",
                  info->duration("vide"), total);
    return Err(buf);
  }
  return {};
}

// Gives the finished join its final name, never replacing a file, and only while it is
// the regular file that was read back; a failed join leaves nothing behind.
Result<std::string> finish(const Status& joined, const std::string& tmp, const std::string& out,
                           const std::string& name) {
  if (!joined) {
    (void)platform::removeFile(tmp);
    return joined;
  }
  std::optional<platform::FileInfo> fi = platform::linkStatus(tmp);
  Result<std::string> path = Err("fisierul de lucru a fost inlocuit: " + platform::baseName(tmp));
  if (fi && fi->isRegular && !fi->isSymlink) path = moveToFreeName(tmp, out, name);
  if (!path) (void)platform::removeFile(tmp);
  return path;
}

}  // namespace

Result<Merged> mergeFiles(const FFmpegCtx& ffIn, const std::vector<std::string>& parts,
                          const std::string& out, const std::string& name,
                          const std::string& work) {
  const FFmpegCtx ff = withRoomCheck(ffIn);
  // Both ways write in the work folder and rename when complete, so a half-joined file
  // never carries the final name.
  const std::string at = work.empty() ? platform::dirName(out) : work;
  const std::string tmp = workJoinPath(at);
  const std::size_t mp4 = countMp4(parts);
  if (mp4 == parts.size()) {
    const std::string exe = ff.find();
    if (exe.empty()) return Err("ffmpeg lipseste");
    Status st = ffmpegJoin(ff, exe, parts, tmp, workListPath(at));
    if (st) st = verifyJoin(parts, tmp);
    Result<std::string> joined = finish(st, tmp, out, name);
    if (!joined) return joined;
    return Merged{MergeMethod::ffmpeg, *joined};
  }
  // MP4 files put end to end play as their first part alone: a join that only looks like
  // success. Raw recorder streams, on the other hand, do join this way, and keep their
  // kind's extension.
  if (mp4 > 0) return Err("unele parti nu sunt mp4");
  const std::string rawName = withExtension(name, keptExtension(recordingKind(parts.front())));
  const std::string rawOut = platform::joinPath(platform::dirName(out), rawName);
  Result<std::string> joinedBytes = finish(byteJoin(parts, tmp), tmp, rawOut, rawName);
  if (!joinedBytes) return joinedBytes;
  return Merged{MergeMethod::bytes, *joinedBytes};
}

}  // namespace tarnovid
