/*
 * Runs the folder picker against shell scripts posing as the desktop's dialog programs, checking
 * both the folder it returns and the arguments the program got. A test builds a FakeDesktop, which
 * sets the environment, installs a script with dialog() and only then calls nativePickDir(). The
 * script leaves its arguments in a file that is read back afterwards, so a missing file shows that
 * the program never started.
 */
#include "platform/folder_picker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::fileBytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeScript;

constexpr const char* kTitle = "Alege folderul unde se salveaza filmele";

// A desktop whose dialog programs are scripts in a folder of their own, first (and
// alone) on PATH. Each records its arguments, one a line, in "<program>.args".
class FakeDesktop {
 public:
  FakeDesktop()
      : path_("PATH", bin_.str()),
        display_("DISPLAY", ":99"),
        wayland_("WAYLAND_DISPLAY", std::nullopt) {}
  // Installs `program` answering with `body` after it recorded its arguments.
  void dialog(const std::string& program, const std::string& body) {
    // The arguments are recorded before `body` runs, so even an answer of "exit 1" leaves its
    // record behind.
    writeScript(bin_.str() + "/" + program,
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + args(program) + "\n" + body);
  }
  std::string args(const std::string& program) const {
    return bin_.str() + "/" + program + ".args";
  }

 private:
  // Must stay ahead of path_, which is built from bin_.str(): members are initialized in the order
  // they are declared.
  TempDir bin_;
  ScopedEnv path_, display_, wayland_;
};

TEST(FolderPicker, ReturnsTheFolderTheDialogPrints) {
  TempDir home;
  const std::string chosen = home.str() + "/Înregistrări și filme";  // non-ASCII stays as is
  fs::create_directories(chosen);
  testing::putFile(home.str() + "/file", "");
  // A path counts only with exit status 0 and only if it is absolute and names an existing folder.
  // "printed, then failed" prints the same good folder as "chosen", so its status 5 alone turns
  // the result into "".
  struct Case {
    const char* name;
    std::string answer;  // the script's last line
    std::string expected;
  } cases[] = {
      {"chosen", "printf '%s\\n' '" + chosen + "'", chosen},
      {"without a final line feed", "printf '%s' '" + chosen + "'", chosen},
      {"cancelled", "exit 1", ""},
      {"printed, then failed", "printf '%s\\n' '" + chosen + "'; exit 5", ""},
      {"relative path", "echo tmp", ""},
      {"a file, not a folder", "echo " + home.str() + "/file", ""},
      {"a folder that is not there", "echo " + home.str() + "/gone", ""},
      {"nothing printed", "exit 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.dialog("zenity", c.answer);
    EXPECT_EQ(platform::nativePickDir(kTitle), c.expected);
    EXPECT_EQ(fileBytes(desktop.args("zenity")),
              std::string("--file-selection\n--directory\n--title=") + kTitle + "\n");
  }
}

TEST(FolderPicker, UsesKdialogWhenThereIsNoZenity) {
  TempDir home;
  FakeDesktop desktop;
  desktop.dialog("kdialog", "echo " + home.str());
  EXPECT_EQ(platform::nativePickDir(kTitle), home.str());
  EXPECT_EQ(fileBytes(desktop.args("kdialog")),
            std::string("--getexistingdirectory\n--title\n") + kTitle + "\n");
}

TEST(FolderPicker, GivesNothingAtOnceWithoutADisplayOrADialog) {
  TempDir home;
  {
    FakeDesktop desktop;
    desktop.dialog("zenity", "echo " + home.str());
    // Declared after `desktop`, so it overrides the ":99" set there; an empty DISPLAY counts as no
    // display.
    ScopedEnv noX("DISPLAY", "");
    EXPECT_EQ(platform::nativePickDir(kTitle), "");
    EXPECT_FALSE(fs::exists(desktop.args("zenity"))) << "no dialog may be started";
  }
  {
    FakeDesktop desktop;  // a display but neither program
    EXPECT_EQ(platform::nativePickDir(kTitle), "");
  }
  {
    FakeDesktop desktop;
    ScopedEnv noX("DISPLAY", std::nullopt);
    // Wayland alone is enough, with DISPLAY unset.
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    desktop.dialog("zenity", "echo " + home.str());
    EXPECT_EQ(platform::nativePickDir(kTitle), home.str());
  }
}

}  // namespace
}  // namespace tarnovid
