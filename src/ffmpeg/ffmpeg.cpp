#include "ffmpeg/ffmpeg.h"

#include "ffmpeg/builtin.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarnovid {

std::string embeddedFFmpeg() {
  std::string_view gz = builtInFFmpegGz();
  if (gz.empty()) return {};
  return unpackGzip(gz, platform::joinPath(platform::tempDir(), "Tarnovid"));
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
