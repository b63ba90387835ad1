// Folders and the program search on Windows.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/files.h"
#include "platform/windows/win32.h"
#include "util/ascii.h"
#include "win_support.h"

namespace tarnovid::platform {
namespace {

using testing::ScopedEnv;
using testing::WinTempDir;
using testing::writeFile;

TEST(WinPaths, SearchFollowsPathAndPathext) {
  WinTempDir dir;
  const std::string a = dir / "a", b = dir / "b \xc8\x9b", here = dir / "cwd";
  for (const std::string& d : {a, b, here}) ASSERT_TRUE(makeDirs(d));
  for (const std::string& f :
       {a + "\\tool.com", b + "\\tool.exe", b + "\\tool.com", b + "\\other.EXE", b + "\\script.bat",
        b + "\\both.cmd", here + "\\local.exe", a + "\\noext"})
    ASSERT_TRUE(writeFile(f, "MZ"));
  ASSERT_TRUE(makeDirs(a + "\\folder.exe"));  // a folder is never a program
  ASSERT_TRUE(writeFile(b + "\\folder.exe", "MZ"));
  ASSERT_TRUE(SetCurrentDirectoryW(platform::win::widen(here).c_str()));

  struct Case {
    std::string path, pathext, name, found;
  } cases[] = {
      // The first folder with any match wins; within it PATHEXT's order decides.
      {a + ";" + b, ".EXE;.COM", "tool", a + "\\tool.com"},
      {b + ";" + a, ".EXE;.COM", "tool", b + "\\tool.exe"},
      {b + ";" + a, ".COM;.EXE", "tool", b + "\\tool.com"},
      {b, ".com;.exe", "other", b + "\\other.EXE"},         // letter case does not matter
      {b, "", "tool", b + "\\tool.com"},                    // unset: .COM first
      {b, ".EXE", "tool.exe", b + "\\tool.exe"},            // a name with its extension
      {b, ".EXE", "tool.com", ""},                          // an extension PATHEXT lacks
      {"\"" + b + "\"", ".EXE", "tool", b + "\\tool.exe"},  // a quoted entry
      {b + "\\", ".EXE", "tool", b + "\\tool.exe"},
      {a + ";" + b, ".EXE", "folder", b + "\\folder.exe"},
      // Batch files would run through cmd.exe, which reads the arguments its own way.
      {b, ".BAT;.CMD", "script", ""},
      {b, ".EXE;.BAT", "both", ""},
      // Relative entries and the current folder are never searched.
      {"cwd;.;" + a, ".EXE", "local", ""},
      {";;" + a, ".EXE", "noext", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    ScopedEnv pathext("PATHEXT", c.pathext, c.pathext.empty());
    // File names are compared without regard to case, as Windows does: the extension
    // found is written as PATHEXT spells it.
    const std::string found = findOnPath(c.name);
    EXPECT_TRUE(ascii::iequals(found, c.found))
        << c.name << " in " << c.path << " with " << c.pathext << ": " << found;
  }
  ScopedEnv pathext("PATHEXT", ".EXE");
  EXPECT_TRUE(isExecutableFile(b + "\\tool.exe"));
  EXPECT_FALSE(isExecutableFile(b + "\\script.bat"));
  EXPECT_FALSE(isExecutableFile(a + "\\folder.exe"));
  EXPECT_FALSE(isExecutableFile(b + "\\missing.exe"));
  SetCurrentDirectoryW(L"C:\\");
}

TEST(WinPaths, SystemFolders) {
  {
    ScopedEnv appData("APPDATA", "C:\\Users\\ana\\AppData\\Roaming \xc8\x9b");
    EXPECT_EQ(configBase(), "C:\\Users\\ana\\AppData\\Roaming \xc8\x9b");
  }
  {
    ScopedEnv appData("APPDATA", "", true);
    EXPECT_EQ(configBase(), ".");
  }
  const std::string tmp = tempDir();
  ASSERT_FALSE(tmp.empty());
  EXPECT_NE(tmp.back(), '\\');
  EXPECT_TRUE(status(tmp) && status(tmp)->isDir) << tmp;
  {
    WinTempDir dir;
    ScopedEnv t("TMP", dir.str());
    EXPECT_EQ(tempDir(), dir.str());
  }
  const std::string self = ownExecutable();
  EXPECT_EQ(baseName(self), "tests_windows.exe");
  EXPECT_TRUE(exists(self));
}

}  // namespace
}  // namespace tarnovid::platform
