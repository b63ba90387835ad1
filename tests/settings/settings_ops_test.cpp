// The settings operations: stored passwords, the atomic replacement of the file and
// overlapping changes from several threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "settings/password.h"
#include "settings/settings.h"
#include "settings_env.h"

namespace tarnovid::settings {
namespace {

namespace fs = std::filesystem;
using testing::dump;
using testing::readFile;
using testing::readLocked;
using testing::SettingsEnv;
using testing::writeFile;

// Keeps bare names in a set, so a folder compares equal to a braced list whatever order the
// iterator visits it in. A folder that does not exist makes the iterator throw.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// Follows one password through a save, a load, an unrelated save and two ways of clearing it.
// readLocked() gives the text as it lies in the file, loadConfigPlain() the password turned back,
// so each step can be checked on both sides.
TEST(StoredPassword, LivesOnlyWhileEverySaveCarriesIt) {
  SettingsEnv env;
  // Quotes, markup characters and letters of two to four bytes in UTF-8 must survive both the
  // sealing and the JSON escaping.
  const std::string pass = "Parolă ȘȚ €😀 \"<&>\"";
  // The password argument is what gets stored. The slot's own last field, "ignored" here, must not
  // take its place, as the comparison with `pass` below shows.
  saveNvrCfg(2, pass, {"nvr.local", "443", "admin", true, true, "ignored"});
  Config stored = readLocked();
  const std::string sealed = stored.nvr[2].pass;
  ASSERT_FALSE(sealed.empty());
  EXPECT_TRUE(base64Decode(sealed)) << sealed;
  // Looks for the plain ASCII start of the password, which would be found even if the writer
  // escaped the "ă" after it.
  EXPECT_EQ(readFile(env.file()).find("Parol"), std::string::npos);

  Config plain = loadConfigPlain();
  EXPECT_EQ(plain.nvr[2].pass, pass);
  EXPECT_EQ(plain.nvr[2].host, "nvr.local");
  EXPECT_EQ(readLocked().nvr[2].pass, sealed) << "loading must not rewrite the file";

  // This save has no password at hand, so it must carry the sealed text over as it is. Comparing
  // with `sealed` also catches a save that opens the password and seals it anew into different
  // text.
  saveDir("/home/u/Filme");
  EXPECT_EQ(readLocked().nvr[2].pass, sealed) << "a folder save keeps the stored text";

  struct Case {
    const char* name;
    std::string password;
    bool savePass;
  } clears[] = {{"box unticked", pass, false}, {"empty password", "", true}};
  for (const Case& c : clears) {
    // Each round first stores a password again, since the round before left the slot empty and a
    // clearing that did nothing would pass unnoticed.
    saveNvrCfg(2, pass, {"nvr.local", "443", "admin", true, true, ""});
    ASSERT_FALSE(readLocked().nvr[2].pass.empty()) << c.name;
    saveNvrCfg(2, c.password, {"nvr.local", "443", "admin", true, c.savePass, "x"});
    Config after = readLocked();
    EXPECT_EQ(after.nvr[2].pass, "") << c.name;
    // The tick box is stored as given: the "empty password" case leaves savePass true beside an
    // empty text.
    EXPECT_EQ(after.nvr[2].savePass, c.savePass) << c.name;
    EXPECT_EQ(loadConfigPlain().nvr[2].pass, "") << c.name;
  }
}

// Puts unusable texts into slot 3 one after another and expects only that password to be lost: the
// slot's other fields, the good password in slot 1 and the bytes of the file all stay.
TEST(StoredPassword, OneThatCannotBeTurnedBackReadsAsEmpty) {
  SettingsEnv other;
  saveNvrCfg(0, "secret", {"h", "80", "u", false, true, ""});
  const std::string foreign = readLocked().nvr[0].pass;
  std::string damaged = foreign;
  // Swaps one character in the middle for another letter of the base64 alphabet, so the text still
  // decodes at the same length and the damage has to be noticed after decoding.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';

  SettingsEnv env;
  saveNvrCfg(1, "mine", {"h1", "80", "u1", false, true, ""});  // this user's own key
  const std::pair<const char*, std::string> cases[] = {
      {"another user's key", foreign},
      {"damaged", damaged},
      {"not base64", "%%%%"},
      {"base64 of a short text", "AQID"},
      {"cut base64", foreign.substr(0, foreign.size() - 2)},
  };
  for (const auto& [name, pass] : cases) {
    Config c = readLocked();
    c.nvr[3] = {"h3", "8000", "u3", true, true, pass};
    // Writes the configuration with the text as it stands. saveNvrCfg() would seal it as if it
    // were a password, and the bad text would never reach the file.
    TEST_writeCfg(c);
    // The bytes are compared after loading, since a load that wrote back its empty password would
    // destroy a text that may be readable again under the right key.
    const std::string before = readFile(env.file());
    Config plain = loadConfigPlain();
    EXPECT_EQ(plain.nvr[3].pass, "") << name;
    EXPECT_EQ(plain.nvr[3].host, "h3") << name;
    EXPECT_TRUE(plain.nvr[3].savePass) << name;
    EXPECT_EQ(plain.nvr[1].pass, "mine") << name;
    EXPECT_EQ(readFile(env.file()), before) << name;
  }
}

TEST(SettingsWrite, ReplacesTheFileWholeOrNotAtAll) {
  SettingsEnv env;
  saveNvrCfg(0, "p", {"a", "80", "u", false, true, ""});
  saveDir("/old");
  // The password save has made the key file and both saves the configuration; a temporary left by
  // either would show up as a third name.
  EXPECT_EQ(filesIn(env.folder()), (std::set<std::string>{"config.json", "password.key"}));
  const std::string old = readFile(env.file());

  struct Case {
    const char* name;
    bool rootIgnoresIt;
    std::function<void()> breakIt, mendIt;
  } cases[] = {
      // A disk that fills up in the middle of the write.
      {"write cut short", false,
       [] {
         signal(SIGXFSZ, SIG_IGN);
         // Only the soft limit drops to 64 bytes. The hard one stays unlimited, so mendIt may
         // raise the soft one again, and with SIGXFSZ ignored an oversized write returns an error
         // instead of ending the process.
         rlimit lim{64, RLIM_INFINITY};
         setrlimit(RLIMIT_FSIZE, &lim);
       },
       [] {
         rlimit lim{RLIM_INFINITY, RLIM_INFINITY};
         setrlimit(RLIMIT_FSIZE, &lim);
         signal(SIGXFSZ, SIG_DFL);
       }},
      // Permissions do not stop root, so this case only means something for others.
      {"read-only folder", true,
       [&] { fs::permissions(env.folder(), fs::perms::owner_read | fs::perms::owner_exec); },
       [&] { fs::permissions(env.folder(), fs::perms::owner_all); }},
  };
  for (const Case& c : cases) {
    if (c.rootIgnoresIt && geteuid() == 0) continue;
    c.breakIt();
    // The 500 characters push the file well past the 64-byte limit, so the write is bound to break
    // off partway.
    saveDir(std::string(500, 'n'));
    // Undone before the checks, because the file size limit holds for the whole process, including
    // test output sent to a file.
    c.mendIt();
    EXPECT_EQ(readFile(env.file()), old) << c.name;
    EXPECT_EQ(filesIn(env.folder()), (std::set<std::string>{"config.json", "password.key"}))
        << c.name;
  }
  // A failed save must not block later ones, so an ordinary save has to work once both conditions
  // are lifted.
  saveDir("/new");
  EXPECT_EQ(readLocked().dir, "/new");
}

// A write killed between making its temporary file and renaming it leaves the temporary
// behind (a key file's, too). The first settings access of a run removes those that are
// old enough to belong to no write in progress, and nothing else.
TEST(SettingsWrite, TemporariesOfAKilledWriteAreRemovedAtStart) {
  SettingsEnv env;
  const fs::path dir = env.folder();
  fs::create_directories(dir);
  // Both shapes of temporary name for the configuration, and the one for the key file.
  const std::vector<std::string> stale = {"config.json.k3j2h1g0a9.tmp", "config.json.Ab12Cd.tmp",
                                          "password.key.Xy12Zw"};
  // The first name has the same shape as the first stale one and differs only in its age; the
  // others are not temporaries at all.
  const std::vector<std::string> kept = {"config.json.fresh00000.tmp", "config.json",
                                         "config.json.tmp.bak", "notes.txt"};
  for (const std::string& n : stale) {
    writeFile(dir / n, "{\"dir\":\"half");
    // An hour back puts the file beyond the age at which a write could still be in progress.
    fs::last_write_time(dir / n, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  for (const std::string& n : kept) writeFile(dir / n, "{\"dir\":\"/kept\"}");

  EXPECT_EQ(loadConfigPlain().dir, "/kept");

  std::set<std::string> want(kept.begin(), kept.end());
  EXPECT_EQ(filesIn(dir), want);
}

TEST(SettingsWrite, UnusableFolderIsSilentlyEmpty) {
  SettingsEnv env;
  // A regular file at the folder's path makes creating the folder, and anything inside it, fail
  // even for root.
  writeFile(env.folder(), "a file where the folder belongs");
  saveNvrCfg(0, "p", {"a", "80", "u", false, true, ""});
  saveDir("/x");
  EXPECT_EQ(dump(loadConfigPlain()), dump(Config{}));
}

// Each save reads the file, changes its part and writes all of it back. Without a lock around the
// whole sequence, the later writer would put back the other's old value.
TEST(SettingsWrite, OverlappingFolderAndSlotSavesKeepBoth) {
  SettingsEnv env;
  for (int round = 0; round < 40; ++round) {
    const std::string dir = "/d" + std::to_string(round);
    const std::string host = "h" + std::to_string(round);
    // Values carry the round number so that a lost change shows: in round 5, slot 1 must hold "h5"
    // and the folder "/d5", not "/d4". Slots 0 and 2 meet only even rounds and store a password,
    // slots 1 and 3 store none.
    const int slot = round % 4;
    std::thread a([&] { saveDir(dir); });
    std::thread b([&] { saveNvrCfg(slot, "p", {host, "80", "u", false, round % 2 == 0, ""}); });
    a.join();
    b.join();
    Config c = loadConfigPlain();
    ASSERT_EQ(c.dir, dir) << "round " << round;
    ASSERT_EQ(c.nvr[slot].host, host) << "round " << round;
    ASSERT_EQ(c.nvr[slot].pass, round % 2 == 0 ? "p" : "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarnovid::settings
