// DLLs that are not among Windows' known DLLs (bcrypt.dll, crypt32.dll) come from System32
// only, never from beside the program (a Downloads folder holds whatever a web page put
// there). The build's wine-run tells Wine to prefer a DLL found on the search path over
// its own, as Windows does, so that a stand-in beside the program is loaded if it is
// looked for there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "win_support.h"

namespace tarnovid::platform {
namespace {

using testing::readFile;
using testing::winPath;
using testing::WinTempDir;
using testing::writeFile;

const char* const kStandIns[] = {"bcrypt.dll", "crypt32.dll"};

// `program` copied into a fresh folder with the stand-ins beside it.
struct Planted {
  WinTempDir dir;
  std::string exe;
  explicit Planted(const std::string& program) : exe(dir / baseName(winPath(program))) {
    EXPECT_TRUE(writeFile(exe, readFile(winPath(program))));
    for (const char* dll : kStandIns)
      EXPECT_TRUE(writeFile(dir / dll, readFile(winPath(TV_STANDIN_DIR) + "\\" + dll)));
  }
  std::string run(const std::vector<std::string>& args) const {
    auto c = Child::start(exe, args, Output::pipe);
    EXPECT_TRUE(c) << c.error();
    if (!c) return {};
    std::string out;
    char buf[512];
    for (long n; (n = (*c)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    (void)(*c)->wait();
    return out;
  }
  std::vector<std::string> loaded() const {
    std::vector<std::string> names;
    for (const char* dll : kStandIns)
      if (exists(dir / (std::string(dll) + ".loaded"))) names.push_back(dll);
    return names;
  }
};

TEST(WinDlls, StandInsBesideTheProgramAreNotLoaded) {
  {
    // The test's own premise: a plain load by name does pick up the stand-in.
    Planted p(TV_WIN_CHILD);
    EXPECT_EQ(p.run({"plainload", "bcrypt.dll"}), "loaded");
    EXPECT_EQ(p.loaded(), std::vector<std::string>{"bcrypt.dll"});
  }
  {
    // Hashing, random bytes and DPAPI work, from the system's DLLs.
    Planted p(TV_WIN_CHILD);
    EXPECT_EQ(p.run({"crypto"}), "ok");
    EXPECT_TRUE(p.loaded().empty());
  }
  {
    // The program itself starts without them.
    Planted p(TARNOVID_BINARY_DIR "/tarnovid.exe");
    EXPECT_EQ(p.run({"--version"}).rfind("Tarnovid ", 0), 0u);
    EXPECT_TRUE(p.loaded().empty());
  }
}

}  // namespace
}  // namespace tarnovid::platform
