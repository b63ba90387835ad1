// Handing folders and addresses to the desktop's opener, seen through a stand-in opener
// that notes its arguments.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using testing::fileBytes;

TEST(Shell, OpenerGetsOneArgumentThatIsNeverAnOption) {
  testing::TempDir bin;
  const std::string noted = bin.str() + "/noted";
  // The note is written under another name and then renamed, so the wait loop below can't find it
  // half written. It holds the argument count and the first argument: "1|./--help" means one
  // argument, made a path by the "./" in front.
  testing::writeScript(bin.str() + "/xdg-open", "printf '%s|%s' \"$#\" \"$1\" > '" + noted +
                                                    ".tmp' && mv '" + noted + ".tmp' '" + noted +
                                                    "'\n");
  testing::ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
  struct Case {
    const char* name;
    void (*open)(const std::string&);
    std::string arg;
    std::string seen;
  } cases[] = {
      {"absolute folder", platform::openFolder, "/a b/c", "1|/a b/c"},
      {"relative folder", platform::openFolder, "Filme", "1|./Filme"},
      {"folder that looks like an option", platform::openFolder, "--help", "1|./--help"},
      {"page address", platform::openBrowser, "http://127.0.0.1:5/", "1|http://127.0.0.1:5/"},
  };
  for (const auto& c : cases) {
    // A note left by the previous case would end the wait at once and be compared instead.
    std::filesystem::remove(noted);
    c.open(c.arg);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(noted) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fileBytes(noted), c.seen) << c.name;
  }
}

}  // namespace
}  // namespace tarnovid
