#include "job/trim.h"

#include <cstdio>
#include <vector>

#include "ffmpeg/ffmpeg.h"
#include "job/naming.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

// Codec options, tried in order: audio to AAC; every stream as it is; video alone.
const std::vector<std::vector<std::string>> kAttempts = {
    {"-c:v", "copy", "-c:a", "aac", "-b:a", "64k"},
    {"-c", "copy"},
    {"-c:v", "copy", "-an"},
};
constexpr std::size_t kVideoOnly = 2;

std::string seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

std::vector<std::string> trimArgs(const std::string& in, const std::string& out, double offset,
                                  double duration, std::size_t attempt) {
  // -ss before -i enters the input at the offset; -t after it ends the output.
  std::vector<std::string> a = {"-y"};
  if (duration > 0) a.insert(a.end(), {"-ss", seconds(offset)});
  a.insert(a.end(), {"-i", fileArg(in)});
  if (duration > 0) a.insert(a.end(), {"-t", seconds(duration)});
  a.insert(a.end(), kAttempts[attempt].begin(), kAttempts[attempt].end());
  a.insert(a.end(), {"-avoid_negative_ts", "make_zero", fileArg(out)});
  return a;
}

// FFmpeg's output: still the regular file made for it, and not empty.
bool nonEmptyFile(const std::string& path) {
  std::optional<platform::FileInfo> fi = platform::linkStatus(path);
  return fi && fi->isRegular && fi->size > 0;
}

// Runs one attempt. The output is made here, new and empty, before FFmpeg opens it, so
// FFmpeg writes into a file of ours and not through anything planted under the name.
Status attempt(const FFmpegCtx& ff, const std::string& exe, const std::vector<std::string>& args,
               const std::string& out) {
  Result<platform::File> made = platform::createFresh(out);
  if (!made) return made;
  (void)made->close();
  return ff.run(exe, args);
}

}  // namespace

Status trimFile(const Reporter& rep, const FFmpegCtx& ff, const std::string& path, double offset,
                double duration) {
  const std::string exe = ff.find();
  if (exe.empty()) return Err("ffmpeg lipseste");
  const std::string out = trimTempPath(path);
  Status last;
  for (std::size_t i = 0; i < kAttempts.size(); ++i) {
    last = attempt(ff, exe, trimArgs(path, out, offset, duration, i), out);
    if (last.isStopped()) {
      (void)platform::removeFile(out);
      return last;
    }
    if (last && !nonEmptyFile(out)) last = Err("fisier gol");
    if (last) {
      if (i == kVideoOnly)
        rep.logLine("Atentie: fara sunet la " + platform::baseName(path) +
                    " (formatul audio nu a putut fi convertit)");
      return platform::renameReplace(out, path);
    }
    (void)platform::removeFile(out);
  }
  return last;
}

void maybeTrim(const Reporter& rep, const FFmpegCtx& ff, const std::string& path,
               const std::string& name, bool cut, double offset, double duration) {
  rep.setProg([&](Progress& p) { p.Msg = "Convertesc in mp4: " + name; });
  Status st = cut ? trimFile(rep, ff, path, offset, duration) : trimFile(rep, ff, path, 0, 0);
  if (!st && !st.isStopped())
    rep.logLine("Conversia/taierea a esuat (" + name +
                "), am pastrat fisierul original: " + st.error());
}

}  // namespace tarnovid
