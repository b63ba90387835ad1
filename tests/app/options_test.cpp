// The real program's command line: --version and --help answer and end at once, without
// serving or opening a browser (serving never ends by itself, so an end within the bound
// shows that no server ran); anything else is a usage error with exit status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnovid {
namespace {

struct Outcome {
  int status = -1;  // -1: still running at the bound (then killed)
  std::string out;  // standard output and standard error together
};

Outcome runTarnovid(const std::vector<std::string>& args) {
  std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" 2>&1", TARNOVID_BINARY_DIR "/tarnovid"};
  sh.insert(sh.end(), args.begin(), args.end());
  auto c = platform::Child::start("sh", sh, platform::Output::pipe);
  if (!c) {
    ADD_FAILURE() << c.error();
    return {};
  }
  Outcome r;
  char buf[4096];
  while ((*c)->waitReadable(std::chrono::seconds(20))) {
    const long n = (*c)->read(buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, std::size_t(n));
  }
  auto st = (*c)->waitFor(std::chrono::seconds(20));
  if (!st) {
    (*c)->kill();
    (void)(*c)->wait();
    return r;
  }
  r.status = *st ? 0 : std::stoi(st->error().substr(st->error().rfind(' ') + 1));
  return r;
}

TEST(Options, AnswerWithoutServing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {{"--version"}, 0, {"Tarnovid " TARNOVID_VERSION "\n"}},
      {{"--help"}, 0, {"Folosire: tarnovid [--version | --help]\n", "--version", "127.0.0.1"}},
      {{"-h"}, 0, {"Folosire: tarnovid"}},
      {{"--port=80"}, 2, {"tarnovid: argument necunoscut: --port=80\n", "Folosire: tarnovid"}},
      {{"C:\\Filme\\a.mp4"}, 2, {"argument necunoscut: C:\\Filme\\a.mp4\n"}},
      {{"--version", "--help"}, 2, {"prea multe argumente", "Folosire: tarnovid"}},
      {{""}, 2, {"argument necunoscut: \n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome r = runTarnovid(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out.find("Deschid http"), std::string::npos) << r.out;
    for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
  }
  // The version line is all --version writes.
  EXPECT_EQ(runTarnovid({"--version"}).out, "Tarnovid " TARNOVID_VERSION "\n");
}

}  // namespace
}  // namespace tarnovid
