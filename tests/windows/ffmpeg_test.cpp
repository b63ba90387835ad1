// The FFmpeg built into the Windows program: unpacked into the user's local data folder
// under a name of its digest, and never run once its bytes have changed.
#include "ffmpeg/ffmpeg.h"

#include <gtest/gtest.h>

#include "ffmpeg/builtin.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "util/ascii.h"
#include "win_support.h"

namespace tarnovid {
namespace {

using testing::readFile;
using testing::ScopedEnv;
using testing::WinTempDir;

std::string digestOf(const std::string& path) {
  const std::string bytes = readFile(path);
  const std::string raw = platform::sha256(bytes);
  return ascii::hex(raw.data(), raw.size());
}

TEST(WinFFmpeg, AReplacedCopyIsUnpackedAgainInsteadOfRun) {
  if (builtInFFmpegGz().empty()) GTEST_SKIP() << "this build carries no FFmpeg";
  WinTempDir dir;
  ScopedEnv local("LOCALAPPDATA", dir.str());
  const std::string sha(builtInFFmpegSha256());
  const std::string expected = dir / ("Tarnovid\\ffmpeg-" + sha.substr(0, 16) + "\\ffmpeg.exe");
  ASSERT_EQ(findFFmpeg(), expected);
  EXPECT_EQ(digestOf(expected), sha);
  Status st = platform::run(expected, {"-hide_banner", "-version"});
  EXPECT_TRUE(st) << st.error();

  // Another program put in its place, and a damaged copy: each is replaced by the real
  // one before the next start.
  for (const std::string& planted :
       {readFile(testing::winPath(TV_WIN_CHILD)), readFile(expected).substr(0, 100000)}) {
    ASSERT_TRUE(platform::replaceFileAtomically(expected, planted, platform::Perm::executable));
    ASSERT_NE(digestOf(expected), sha);
    ASSERT_EQ(findFFmpeg(), expected);
    EXPECT_EQ(digestOf(expected), sha);
  }
}

}  // namespace
}  // namespace tarnovid
