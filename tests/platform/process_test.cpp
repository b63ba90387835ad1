// Child processes: what a child receives and how its end is reported.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tarnovid::platform {
namespace {

std::string outputOf(const std::string& program, const std::vector<std::string>& args,
                     std::string_view input = {}) {
  auto child = Child::start(program, args, Output::pipe, input);
  EXPECT_TRUE(child) << child.error();
  if (!child) return {};
  std::string out;
  char buf[4096];
  for (long n; (n = (*child)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  EXPECT_TRUE((*child)->wait());
  return out;
}

TEST(Child, GetsOnlyItsStandardStreams) {
  // A descriptor without close-on-exec, as sockets of the HTTP libraries are.
  int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  // The shell lists the descriptors it holds (its own for reading the directory aside).
  std::string fds = outputOf("/bin/sh", {"-c", "ls /proc/$$/fd"});
  close(leaky);
  EXPECT_EQ(fds.find("\n" + std::to_string(leaky) + "\n"), std::string::npos) << fds;
  EXPECT_EQ(fds.rfind("0\n1\n2\n", 0), 0u) << fds;
}

TEST(Child, InputArrivesOnStandardInputAndEnds) {
  EXPECT_EQ(outputOf("/bin/cat", {}, "geheim\nzwei"), "geheim\nzwei");
  EXPECT_EQ(outputOf("/bin/cat", {}), "");  // the null device
  const std::string full(Child::kMaxInput, 'x');
  EXPECT_EQ(outputOf("/bin/cat", {}, full), full);
  auto tooLong = Child::start("/bin/cat", {}, Output::pipe, full + "x");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error(), "exec: \"/bin/cat\": input too long");
}

TEST(Child, ExitIsReportedByItsStatus) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string error;  // "" for success
  } cases[] = {
      {"exit 0", "/bin/sh", {"-c", "exit 0"}, ""},
      {"exit 3", "/bin/sh", {"-c", "exit 3"}, "exit status 3"},
      {"killed", "/bin/sh", {"-c", "kill -9 $$"}, "signal: killed"},
      {"missing program",
       "/nonexistent/ffmpeg",
       {},
       "exec: \"/nonexistent/ffmpeg\": No such file or directory"},
  };
  for (const Case& c : cases) {
    Status st = run(c.program, c.args);
    EXPECT_EQ(st ? std::string() : st.error(), c.error) << c.name;
  }
}

// A timed wait returns nothing while the child runs, and its status once it has ended:
// the killed one's as soon as it is gone, the quick one's without waiting out the time.
TEST(Child, TimedWaitReportsOnlyAnEndedChild) {
  auto slow = Child::start("/bin/sleep", {"30"});
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_FALSE((*slow)->waitFor(std::chrono::milliseconds(20)));
  (*slow)->kill();
  std::optional<Status> killed = (*slow)->waitFor(std::chrono::seconds(30));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->error(), "signal: killed");
  EXPECT_EQ((*slow)->wait().error(), "signal: killed") << "reaped once, reported again";

  auto quick = Child::start("/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(quick) << quick.error();
  std::optional<Status> done = (*quick)->waitFor(std::chrono::hours(1));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->error(), "exit status 3");
}

}  // namespace
}  // namespace tarnovid::platform
