#include "ffmpeg/ffmpeg.h"

#include "ffmpeg/builtin.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_dir.h"

namespace tarnovid {

std::string embeddedFFmpeg() {
  std::string_view gz = builtInFFmpegGz();
  if (gz.empty()) return {};
  const std::string_view sha = builtInFFmpegSha256();
  // Each build's copy has a folder of its own, so two versions of the program side by
  // side never replace each other's copy.
  const std::string app = platform::localDataDir();
  if (!platform::makeDirs(app, platform::DirMode::privateDir) || !platform::privateFolder(app))
    return {};
  return unpackGzip(gz, platform::joinPath(app, "ffmpeg-" + std::string(sha.substr(0, 16))), sha);
}

std::string findFFmpeg() {
  if (std::string e = embeddedFFmpeg(); !e.empty()) return e;
  if (std::string p = platform::findOnPath("ffmpeg"); !p.empty()) return p;
  std::string own = platform::ownExecutable();
  if (own.empty()) return {};
  std::string beside =
      platform::joinPath(platform::dirName(own), platform::programFileName("ffmpeg"));
  return platform::isExecutableFile(beside) ? beside : std::string();
}

std::string fileArg(const std::string& path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

}  // namespace tarnovid
