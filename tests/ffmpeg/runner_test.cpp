// The real FFmpeg behind the runner interface: runs end with FFmpeg's own status, a
// program that cannot be started says so by its kind, and a cancel that turns true while
// FFmpeg works ends the run at once.
#include "ffmpeg/runner.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarnovid {
namespace {

TEST(SystemFFmpeg, RunsToTheEndOrUntilCancelled) {
  const FFmpegRunner& ff = systemFFmpeg();
  const std::string exe = ff.find();
  ASSERT_FALSE(exe.empty()) << "the tests need ffmpeg";
  const std::vector<std::string> quick = {"-v", "error", "-f", "lavfi", "-i", "testsrc2=d=0.2",
                                          "-f", "null",  "-"};
  // Paced to real time and without an end of its own.
  const std::vector<std::string> endless = {"-v", "error",    "-re", "-f",   "lavfi",
                                            "-i", "testsrc2", "-f",  "null", "-"};
  std::atomic<int> asked{0};
  // False at the first question, so FFmpeg has run before it is told to stop.
  CancelFn secondTime = [&] { return ++asked >= 2; };

  EXPECT_TRUE(ff.run(exe, quick, {}));
  EXPECT_TRUE(ff.run(exe, quick, [] { return false; }));
  Status bad = ff.run(exe, {"-v", "error", "-i", "/nonexistent.mp4", "-f", "null", "-"}, {});
  EXPECT_EQ(bad ? "" : bad.error(), "exit status 1");
  EXPECT_FALSE(bad.isNotStarted());
  // A program that cannot be started is told apart from FFmpeg refusing its arguments.
  for (const CancelFn& cancel : {CancelFn{}, CancelFn{[] { return false; }}}) {
    Status missing = ff.run("/nonexistent/ffmpeg", quick, cancel);
    EXPECT_TRUE(missing.isNotStarted()) << (missing ? "ran" : missing.error());
  }

  Status st = ff.run(exe, endless, secondTime);
  EXPECT_TRUE(st.isStopped()) << (st ? "ran to its end" : st.error());
  EXPECT_EQ(asked.load(), 2);
  EXPECT_TRUE(ff.run(exe, quick, [] { return true; }).isStopped()) << "not even started";
}

}  // namespace
}  // namespace tarnovid
