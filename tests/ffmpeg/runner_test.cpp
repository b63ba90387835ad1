// The real FFmpeg behind the runner interface: a failed run ends in the user's words, a
// program that cannot be started says so by its kind, and a cancel that turns true while
// FFmpeg works ends the run at once.
#include "ffmpeg/runner.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_tools.h"
#include "support/temp_dir.h"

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
  EXPECT_EQ(bad ? "" : bad.error(), "FFmpeg nu a putut prelucra inregistrarea");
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

// Each way a real child fails reaches the user as Romanian words, its kind kept for the
// attempt ladder; none of the process layer's English gets through.
TEST(SystemFFmpeg, FailuresInTheUsersWords) {
  testing::TempDir tmp;
  const std::string plain = tmp.str() + "/ffmpeg";
  testing::putFile(plain, "not a program");  // there, but not executable
  const std::string notStarted =
      "FFmpeg nu a putut fi pornit (lipseste sau e blocat, de exemplu de antivirus): "
      "reinstalati programul";
  struct Case {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
    std::string words;
    ErrKind kind;
  } cases[] = {
      {"missing", tmp.str() + "/none/ffmpeg", {}, notStarted, ErrKind::notStarted},
      {"missing, on PATH", "tarnovid-no-such-ffmpeg", {}, notStarted, ErrKind::notStarted},
      {"not executable", plain, {}, notStarted, ErrKind::notStarted},
      {"exits 1",
       "/bin/sh",
       {"-c", "exit 1"},
       "FFmpeg nu a putut prelucra inregistrarea",
       ErrKind::other},
      {"killed",
       "/bin/sh",
       {"-c", "kill -9 $$"},
       "FFmpeg s-a oprit brusc (oprit de sistem sau de alt program)",
       ErrKind::killed},
      {"crashed",
       "/bin/sh",
       {"-c", "kill -SEGV $$"},
       "FFmpeg s-a oprit brusc (oprit de sistem sau de alt program)",
       ErrKind::killed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const CancelFn& cancel : {CancelFn{}, CancelFn{[] { return false; }}}) {
      Status st = systemFFmpeg().run(c.exe, c.args, cancel);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), c.words);
      EXPECT_EQ(st.kind(), c.kind);
      for (const char* english : {"exit status", "signal", "No such file", "exec", "ermission"})
        EXPECT_EQ(st.error().find(english), std::string::npos) << english;
    }
  }
}

}  // namespace
}  // namespace tarnovid
