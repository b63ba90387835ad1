/*
 * Checks which path findFFmpeg() returns while PATH, TMPDIR and the working folder are replaced
 * for the length of a test. The two tests split on whether the build carries a packed FFmpeg, so
 * one of them skips where the other runs. Without a packed copy the search goes through PATH; with
 * one, the copy is unpacked and started.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ffmpeg/builtin.h"
#include "ffmpeg/ffmpeg.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::writeScript;

bool ffmpegBesideTheTestProgram() {
  return platform::isExecutableFile(
      fs::path(platform::ownExecutable()).parent_path().append("ffmpeg").string());
}

// Changes the working folder for the scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(FindFFmpeg, TakesTheFirstExecutableFileInAnAbsolutePathEntry) {
  if (!builtInFFmpegGz().empty()) GTEST_SKIP() << "this build carries FFmpeg";
  TempDir tmp;
  const std::string t = tmp.str();
  writeScript(t + "/rel/ffmpeg", "exit 0");  // found only through a relative entry
  testing::putFile(t + "/plain/ffmpeg", "not executable");
  fs::create_directories(t + "/folder/ffmpeg");  // a folder, not a file
  writeScript(t + "/good/ffmpeg", "exit 0");
  writeScript(t + "/later/ffmpeg", "exit 0");
  // Makes "rel" and the empty PATH entry point into the temporary folder. Declared after tmp, it
  // is destroyed first, so the old folder is restored before tmp goes.
  ScopedCwd cwd(tmp.path());

  ScopedEnv path("PATH", "rel::" + t + "/plain:" + t + "/folder:" + t + "/good:" + t + "/later");
  EXPECT_EQ(findFFmpeg(), t + "/good/ffmpeg");

  // An ffmpeg beside the program would be found once PATH yields nothing, and the empty result
  // below could not be expected.
  if (ffmpegBesideTheTestProgram()) GTEST_SKIP() << "an ffmpeg lies beside the test program";
  ScopedEnv none("PATH", "rel::" + t + "/plain:" + t + "/folder");
  EXPECT_EQ(findFFmpeg(), "");
}

TEST(FindFFmpeg, BuiltInCopyIsUnpackedIntoAFolderOfItsDigestAndRuns) {
  if (builtInFFmpegGz().empty()) GTEST_SKIP() << "this build carries no FFmpeg";
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.str());
  // An empty PATH leaves no other FFmpeg to find by name.
  ScopedEnv path("PATH", "");
  const std::string exe = findFFmpeg();
  EXPECT_EQ(exe, tmp.str() + "/Tarnovid/ffmpeg-" +
                     std::string(builtInFFmpegSha256().substr(0, 16)) + "/ffmpeg");
  Status st = platform::run(exe, {"-hide_banner", "-version"});
  EXPECT_TRUE(st) << st.error();
}

}  // namespace
}  // namespace tarnovid
