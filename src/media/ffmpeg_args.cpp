#include "media/ffmpeg_args.h"

#include <cstdio>

#include "ffmpeg/ffmpeg.h"
#include "platform/files.h"

namespace tarnovid {

std::vector<std::string> recordingInput(const std::string& path) {
  return {"-format_whitelist", kRecordingFormats, "-protocol_whitelist", "file", "-i",
          fileArg(path)};
}

std::vector<std::string> ownInput(const std::string& format, const std::string& path) {
  return {"-protocol_whitelist", "file", "-f", format, "-i", fileArg(path)};
}

std::vector<std::string> concatInput(const std::string& list) {
  // The whitelist reaches the parts too, which FFmpeg opens through the list. "-safe 0"
  // lets the list name absolute paths.
  return {"-format_whitelist",
          "concat,mov",
          "-protocol_whitelist",
          "file",
          "-f",
          "concat",
          "-safe",
          "0",
          "-i",
          fileArg(list)};
}

// One "file '...'" line a file. Each is listed by its absolute path: the concat demuxer
// resolves a relative name against the list file's folder, not the working folder, so a
// part "Rec/x.mp4" listed in "Rec/out.mp4.list.txt" would be looked for as
// "Rec/Rec/x.mp4". Windows' backslashes, which the list reader takes as escapes, are
// written as slashes (elsewhere a backslash is part of a name, and inside single quotes
// the reader takes it literally). The reader reads quoted text up to the next quote, so a
// quote inside a path is closed, escaped and reopened.
std::string concatList(const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& listed : files) {
    const std::string path = platform::withSlashes(platform::absolutePath(listed));
    list += "file '";
    for (char c : path) {
      if (c == '\'')
        list += "'\\''";
      else
        list += c;
    }
    list += "'\n";
  }
  return list;
}

const std::vector<std::string>& codecOptions(std::size_t attempt) {
  static const std::vector<std::vector<std::string>>* const options =
      new std::vector<std::vector<std::string>>{
          {"-c:v", "copy", "-c:a", "aac", "-b:a", "64k"},
          {"-c", "copy"},
          {"-c:v", "copy", "-an"},
      };
  return (*options)[attempt];
}

std::vector<std::string> mp4Output(const std::string& path) {
  return {"-video_track_timescale", "90000", "-f", "mp4", fileArg(path)};
}

std::string seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

}  // namespace tarnovid
