// The settings file: its exact layout and reading hand-edited and damaged files.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "settings/settings.h"
#include "settings_env.h"

namespace tarnovid::settings {
namespace {

namespace fs = std::filesystem;
using testing::dump;
using testing::nvrCfg;
using testing::readFile;
using testing::readLocked;
using testing::SettingsEnv;
using testing::writeFile;

constexpr char kLayout[] = R"({
 "dir": "C:\\Filme \u0026 \u003cnoi\u003e",
 "nvr": [
  {
   "host": "",
   "port": "",
   "user": "",
   "https": false,
   "savePass": false,
   "pass": ""
  },
  {
   "host": "192.168.1.64",
   "port": "8443",
   "user": "operator ș\"q\"\t",
   "https": true,
   "savePass": true,
   "pass": "AQID"
  },
  {
   "host": "",
   "port": "",
   "user": "",
   "https": false,
   "savePass": false,
   "pass": ""
  },
  {
   "host": "",
   "port": "",
   "user": "",
   "https": false,
   "savePass": false,
   "pass": ""
  }
 ]
})";

TEST(SettingsFile, LayoutIsExactAndPrivate) {
  SettingsEnv env;
  Config c;
  c.dir = "C:\\Filme & <noi>";
  // "AQID" appears unchanged in the expected file: TEST_writeCfg stores the pass field as given,
  // without protecting it.
  c.nvr[1] = nvrCfg("192.168.1.64", "8443", "operator ș\"q\"\t", true, true, "AQID");
  TEST_writeCfg(c);
  std::string text = readFile(env.file());
  EXPECT_EQ(text, kLayout);
  // Three lines up to the opening of the list, four slots of eight lines and two closing lines
  // make 37, hence 36 line feeds between them.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 36);  // 37 lines, no final LF
  EXPECT_EQ(dump(readLocked()), dump(c));

  struct stat st {};
  ASSERT_EQ(stat(env.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // SettingsEnv only names this folder, so it is the write that creates it, open to its owner
  // alone.
  ASSERT_EQ(stat(env.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SettingsFile, ReadingWithoutAFileCreatesOnlyTheFolder) {
  SettingsEnv env;
  EXPECT_EQ(dump(loadConfigPlain()), dump(Config{}));
  EXPECT_TRUE(fs::is_directory(env.folder()));
  EXPECT_TRUE(fs::is_empty(env.folder()));
}

TEST(SettingsFile, HandEditedAndDamagedFiles) {
  // Builds the expected Config, filling the slots from 0 and leaving the rest at their defaults.
  // There are four slots, so pass at most four.
  auto slots = [](std::initializer_list<NvrCfg> ns, std::string dir = "") {
    Config c;
    c.dir = std::move(dir);
    std::size_t i = 0;
    for (const NvrCfg& n : ns) c.nvr[i++] = n;
    return c;
  };
  // A value of the wrong type costs only its own field: with "port":80 the port reads as "" while
  // host, user and https survive. A list element that isn't an object still takes up its slot, so
  // in [5,{"host":"b"}] the host lands in slot 1, and a fifth slot is dropped. Text that isn't
  // exactly one JSON object gives an empty Config, even if it starts with a valid one. An invalid
  // UTF-8 byte becomes U+FFFD, the three bytes EF BF BD.
  struct Case {
    const char* name;
    std::string text;
    Config want;
  } cases[] = {
      {"keys in another case", R"({"Dir":"D:\\x","NVR":[{"HOST":"h","Port":"1"}]})",
       slots({nvrCfg("h", "1")}, "D:\\x")},
      {"port as a number", R"({"dir":"d","nvr":[{"host":"h","port":80,"user":"u","https":true}]})",
       slots({nvrCfg("h", "", "u", true)}, "d")},
      {"flag as text", R"({"nvr":[{"host":"h","https":"true","savePass":true}]})",
       slots({nvrCfg("h", "", "", false, true)})},
      {"nulls", R"({"dir":null,"nvr":[null,{"host":null,"user":"u"}]})",
       slots({{}, nvrCfg("", "", "u")})},
      {"slot not an object", R"({"nvr":[5,{"host":"b"}]})", slots({{}, nvrCfg("b")})},
      {"five slots",
       R"({"nvr":[{"host":"a"},{"host":"b"},{"host":"c"},{"host":"d"},{"host":"e"}]})",
       slots({nvrCfg("a"), nvrCfg("b"), nvrCfg("c"), nvrCfg("d")})},
      {"port beyond any number", R"({"dir":"d","nvr":[{"host":"h","port":1e999}]})",
       slots({nvrCfg("h")}, "d")},
      {"nvr not a list", R"({"dir":"d","nvr":"x"})", slots({}, "d")},
      {"unknown keys", R"({"x":{"dir":"no"},"dir":"d","nvr":[],"y":[1]})", slots({}, "d")},
      {"white space around", " \n{\"dir\":\"d\"}\n\n", slots({}, "d")},
      {"invalid UTF-8", "{\"dir\":\"a\xff\x62\"}",
       slots({},
             "a\xEF\xBF\xBD"
             "b")},
      {"valid object followed by another", R"({"dir":"d"}{"dir":"e"})", {}},
      {"object followed by text", R"({"dir":"d"} x)", {}},
      {"not JSON", "dir = d", {}},
      {"a list, not an object", R"([{"dir":"d"}])", {}},
      {"a string", R"("d")", {}},
      {"empty", "", {}},
  };
  SettingsEnv env;
  for (const Case& c : cases) {
    writeFile(env.file(), c.text);
    EXPECT_EQ(dump(readLocked()), dump(c.want)) << c.name;
  }
}

TEST(SettingsFile, NextChangeRewritesAHandEditedFileInItsOwnKeys) {
  SettingsEnv env;
  // The port of the wrong type makes the old file one that is kept aside too.
  writeFile(env.file(), R"({"Dir":"D:\\x","extra":1,"nvr":[{"HOST":"h","Port":80}]})");
  // Changes one field, yet the whole file is written anew from what was read, so only known keys
  // with usable values carry over.
  saveDir("E:\\y");
  std::string text = readFile(env.file());
  // Without the C++ escapes this looks for "dir": "E:\\y", the JSON form of E:\y.
  EXPECT_NE(text.find("\"dir\": \"E:\\\\y\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"host\": \"h\""), std::string::npos) << text;
  EXPECT_EQ(text.find("extra"), std::string::npos) << text;
  EXPECT_EQ(text.find("Dir"), std::string::npos) << text;
  // The numeric port was read as empty, so it must not come back as a number or as text.
  EXPECT_EQ(text.find("80"), std::string::npos) << text;
}

TEST(SettingsFile, FileCutAtEveryLengthReadsAsEmpty) {
  SettingsEnv env;
  saveNvrCfg(1, "parola", {"10.0.0.5", "80", "admin", false, true, ""});
  saveDir("/srv/video");
  const std::string full = readFile(env.file());
  const std::string want = dump(readLocked());
  // Makes sure the whole file reads as something other than empty; otherwise the loop below would
  // prove nothing.
  ASSERT_NE(want, dump(Config{}));
  // Runs from the empty file to one that lacks only its closing brace.
  for (std::size_t n = 0; n < full.size(); ++n) {
    writeFile(env.file(), full.substr(0, n));
    ASSERT_EQ(dump(readLocked()), dump(Config{})) << "cut at " << n;
  }
  writeFile(env.file(), full);
  EXPECT_EQ(dump(readLocked()), want);
}

// The files named config.json.stricat-* in the folder, by name.
std::vector<std::string> keptAside(const SettingsEnv& env) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(env.folder())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("config.json.stricat-", 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A damaged file is moved aside, whole, before the next change writes a new one; the new
// one keeps what the old one held.
TEST(SettingsFile, DamagedFileIsKeptAsideBeforeANewOneIsWritten) {
  SettingsEnv env;
  saveNvrCfg(2, "", {"10.0.0.5", "80", "admin", false, false, ""});
  const std::string full = readFile(env.file());
  ASSERT_TRUE(keptAside(env).empty());

  // The first two cases are valid JSON with one bad field, so the host in slot 2 carries over to
  // the new file. A list or a cut file yields nothing, so keptHost is "".
  struct Case {
    std::string name;
    std::string text;
    std::string keptHost;  // slot 2's host in the new file
  };
  std::vector<Case> cases = {
      {"dir of the wrong type",
       R"({"dir":5,"nvr":[{},{},{"host":"10.0.0.5","port":"80","user":"admin"}]})", "10.0.0.5"},
      {"a flag of the wrong type", R"({"nvr":[{},{},{"host":"10.0.0.7","https":"da"}]})",
       "10.0.0.7"},
      {"a list, not an object", R"([{"dir":"d"}])", ""},
  };
  // Starts at 1 because an empty file isn't kept aside, as the last loop of this test checks.
  for (std::size_t n = 1; n < full.size(); ++n)
    cases.push_back({"cut at " + std::to_string(n), full.substr(0, n), ""});
  for (const Case& c : cases) {
    // Clears what the previous case left, so that finding exactly one kept file below speaks for
    // this case alone.
    for (const std::string& name : keptAside(env)) fs::remove(env.folder() / name);
    writeFile(env.file(), c.text);
    ::testing::internal::CaptureStderr();
    saveDir("/srv/nou");
    // Ends the capture before the ASSERT that may leave the test, so stderr is back to normal by
    // then.
    const std::string said = ::testing::internal::GetCapturedStderr();
    const auto aside = keptAside(env);
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_TRUE(RE2::FullMatch(aside[0], R"(config\.json\.stricat-\d{8}-\d{6})")) << aside[0];
    EXPECT_EQ(readFile(env.folder() / aside[0]), c.text) << c.name;
    EXPECT_NE(said.find("era stricat"), std::string::npos) << c.name << ": " << said;
    // The message has to name the kept file, so the user can find it.
    EXPECT_NE(said.find(aside[0]), std::string::npos) << c.name << ": " << said;
    const Config now = readLocked();
    EXPECT_EQ(now.dir, "/srv/nou") << c.name;
    // The new directory alone would not show that the old slots were carried over; this does.
    EXPECT_EQ(now.nvr[2].host, c.keptHost) << c.name;
  }

  // A sound file, one with unknown keys or in other letter cases, is only rewritten.
  for (const std::string& name : keptAside(env)) fs::remove(env.folder() / name);
  // The empty file counts as sound here: it reads as an empty Config and there is nothing in it to
  // keep.
  for (const char* text : {R"({"Dir":"a","extra":[1],"nvr":[{"HOST":"h"}]})", ""}) {
    writeFile(env.file(), text);
    saveDir("/srv/nou");
    EXPECT_TRUE(keptAside(env).empty()) << text;
  }
}

}  // namespace
}  // namespace tarnovid::settings
