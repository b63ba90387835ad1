// Children on Windows, with a child program of the test build (child_main.cpp).
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/win32.h"
#include "win_support.h"

namespace tarnovid::platform {
namespace {

using testing::winPath;

const std::string& child() {
  static const std::string path = winPath(TV_WIN_CHILD);
  return path;
}

// The whole standard output of `child args...` given `input`, and its exit status.
std::string outputOf(const std::vector<std::string>& args, Status* st = nullptr,
                     std::string_view input = {}) {
  auto c = Child::start(child(), args, Output::pipe, input);
  EXPECT_TRUE(c) << c.error();
  if (!c) return {};
  std::string out;
  char buf[4096];
  for (long n; (n = (*c)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  Status s = (*c)->wait();
  if (st) *st = s;
  return out;
}

std::vector<std::string> split0(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\0') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

TEST(WinProcess, ArgumentsArriveUnchanged) {
  // Each row is one argument vector; the child reports what its C runtime made of the
  // command line.
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "two words", "tab\there"},
      {"", "x", ""},  // empty arguments keep their place
      {"say \"hi\"", "\"", "\"\""},
      {"C:\\Filme ta\\", "end\\\\", "\\\"quoted\\\"", "a\\b\\\\c"},  // trailing backslashes
      {"C:\\Filme \xc8\x9b\xc4\x83\\clip 1.mp4", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"-i", "rtsp://u:p%40ss@127.0.0.1:554/x", "scale=640:-2", "line\nbreak"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> all = {"echo"};
    all.insert(all.end(), args.begin(), args.end());
    Status st;
    std::string out = outputOf(all, &st);
    EXPECT_TRUE(st) << st.error();
    EXPECT_EQ(split0(out), args) << "first argument: " << args.front();
  }
}

TEST(WinProcess, QuotingFollowsTheRuntimeRules) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"a", "a"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\\b", "a\\b"},  // backslashes without a quote stay single
      {"a b\\", "\"a b\\\\\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const Case& c : cases) {
    std::wstring out;
    win::appendQuoted(out, c.arg);
    EXPECT_EQ(win::narrow(out), c.quoted) << c.arg;
  }
  EXPECT_EQ(win::narrow(win::commandLine("C:\\Program Files\\x.exe", {"a"})),
            "\"C:\\Program Files\\x.exe\" a");
}

TEST(WinProcess, ExitStatusAndKill) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: success
  } cases[] = {
      {{"exit", "0"}, ""},
      {{"exit", "3"}, "exit status 3"},
      {{"exit", "255"}, "exit status 255"},
  };
  for (const Case& c : cases) {
    Status st = run(child(), c.args);
    EXPECT_EQ(st ? "" : st.error(), c.error) << c.args[1];
  }

  auto sleeper = Child::start(child(), {"sleep"});
  ASSERT_TRUE(sleeper) << sleeper.error();
  EXPECT_GT((*sleeper)->pid(), 0);
  (*sleeper)->kill();
  EXPECT_FALSE((*sleeper)->wait());
  (*sleeper)->kill();  // after the wait: nothing happens
  EXPECT_FALSE((*sleeper)->wait());
}

TEST(WinProcess, MissingProgramIsAnError) {
  auto c = Child::start("tarnovid-no-such-program", {});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().rfind("exec: \"tarnovid-no-such-program\": ", 0), 0u) << c.error();
  Status st = run("C:\\no\\such\\folder\\x.exe", {});
  EXPECT_FALSE(st);
}

// What must stay off the command line reaches the child whole on its standard input,
// which then ends (the child would wait forever otherwise); without input it ends at once.
TEST(WinProcess, InputArrivesWholeAndEnds) {
  const std::string list =
      "ffconcat version 1.0\nfile 'rtsp://u:p%40ss@127.0.0.1:554/x'\n\x01\x1a\r\n\xc8\x9b";
  for (const std::string& input : {std::string(), list, std::string(Child::kMaxInput, 'x')}) {
    Status st;
    EXPECT_EQ(outputOf({"input"}, &st, input), input);
    EXPECT_TRUE(st) << st.error();
  }
  auto tooLong =
      Child::start(child(), {"input"}, Output::pipe, std::string(Child::kMaxInput + 1, 'x'));
  EXPECT_FALSE(tooLong);
}

TEST(WinProcess, ChildStartsHiddenWithoutConsole) { EXPECT_EQ(outputOf({"window"}), "hidden"); }

TEST(WinProcess, OnlyStandardHandlesAreInherited) {
  if (testing::underWine()) GTEST_SKIP() << "Wine hands every inheritable handle to a child";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE ev = CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ev);
  std::string out = outputOf({"handle", std::to_string(reinterpret_cast<std::uintptr_t>(ev))});
  CloseHandle(ev);
  EXPECT_EQ(out, "not inherited");
}

TEST(WinProcess, KillingAChildEndsItsTiedChildren) {
  // The child starts a grandchild in its own job object and is then killed: the system
  // closes the job with the child and kills the grandchild.
  auto c = Child::start(child(), {"grandchild"}, Output::pipe);
  ASSERT_TRUE(c) << c.error();
  char buf[64];
  long n = (*c)->read(buf, sizeof buf);
  ASSERT_GT(n, 0);
  DWORD pid = std::stoul(std::string(buf, std::size_t(n)));
  HANDLE grand = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_TRUE(grand) << "grandchild " << pid;
  EXPECT_EQ(WaitForSingleObject(grand, 0), WAIT_TIMEOUT);
  (*c)->kill();
  (void)(*c)->wait();
  EXPECT_EQ(WaitForSingleObject(grand, 20000), WAIT_OBJECT_0);
  CloseHandle(grand);
}

}  // namespace
}  // namespace tarnovid::platform
