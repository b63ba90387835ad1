/*
 * These tests cover the way from a camera name and a time to a free path on disk. The naming rules
 * build on each other: safeName cleans a piece of text, fileName joins the cleaned camera name to
 * the time and shortens it to fit, and uniquePath finds a number for the result when the folder
 * already has that name. windowsFolderProblem stands beside them and judges a typed folder instead
 * of changing it. The tests are mostly tables whose failures print the case, and those that need
 * files work in a temporary folder of their own.
 */
#include "job/naming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

namespace fs = std::filesystem;

// The order of the steps shows in the results: forbidden characters go first, then the ends are
// trimmed, then each remaining space becomes an underscore. So ": Cam :" turns into " Cam " and
// ends as "Cam", while "a : b" keeps two spaces and ends as "a__b". When nothing is left the name
// is "camera", and a reserved Windows name gets an underscore in front.
TEST(SafeName, Cases) {
  struct Case {
    const char* name;
    // A std::string, because a const char* would end at the first NUL; the cases with a NUL give
    // their length explicitly.
    std::string in;
    const char* want;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x7Fb" would
  // be read as one escape, not as DEL and a "b".
  const Case cases[] = {
      {"spaces become underscores", "Poarta 1", "Poarta_1"},
      {"colon removed, then trimmed", " Intrare: spate ", "Intrare_spate"},
      {"both spaces around a removed colon survive", "a : b", "a__b"},
      {"all nine characters, in runs", "a\\/:*?\"<>|b c|d", "ab_cd"},
      {"only forbidden characters", "???", "camera"},
      {"empty", "", "camera"},
      {"spaces only", "   ", "camera"},
      {"tab and line breaks trimmed", "\t\r\nCam\n", "Cam"},
      // Control characters have no place in a file name (Windows refuses them), and a NUL
      // would cut the path short in every system call.
      {"inner tab and line break", "Cam\t2\n3", "Cam_2_3"},
      {"NUL",
       std::string("Cam\0"
                   "2",
                   5),
       "Cam_2"},
      {"NUL alone", std::string("\0", 1), "_"},
      {"DEL and a C1 control",
       "a\x7F"
       "b\xC2\x9B"
       "c",
       "a_b_c"},
      // Format characters are invisible, and a bidi override makes "x<RLO>4pm.exe" show
      // as "xexe.mp4".
      {"bidi override",
       "x\xE2\x80\xAE"
       "4pm.exe",
       "x_4pm.exe"},
      {"bidi isolate and zero-width space",
       "a\xE2\x81\xA6"
       "b\xE2\x80\x8B"
       "c",
       "a_b_c"},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "Cam",
       "_Cam"},
      {"tag character",
       "a\xF3\xA0\x80\x81"
       "b",
       "a_b"},
      {"no-break and ideographic spaces trimmed",
       "\xC2\xA0"
       "Cam\xE3\x80\x80",
       "Cam"},
      {"inner no-break space stays",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"trimmed after removal", ": Cam :", "Cam"},
      {"non-ASCII letters kept", "Curte spate \xC8\x99i fa\xC8\x9B\xC4\x83",
       "Curte_spate_\xC8\x99i_fa\xC8\x9B\xC4\x83"},
      {"invalid UTF-8 is text, not space", "\xFF Cam \xFF", "\xFF_Cam_\xFF"},
      {"dots alone are dropped, as Windows would", "..", "camera"},
      {"dots and spaces at the end dropped", "Cam. . ", "Cam"},
      {"inner dots stay", "Hol.Etaj", "Hol.Etaj"},
      {"reserved before a dot", "Aux.Parcare", "_Aux.Parcare"},
      {"reserved in lower case", "nul.birou", "_nul.birou"},
      {"reserved port name", "Com1.x", "_Com1.x"},
      {"reserved alone", "LPT9", "_LPT9"},
      {"a space before the dot is no longer one", "con .a", "con_.a"},
      {"longer names are not reserved", "CONSOLE", "CONSOLE"},
      {"nor two-digit ports", "COM10", "COM10"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeName(c.in), c.want) << c.name;
}

// Only a time of the exact form is rewritten, with "_" for the T and "-" for the colons. Any other
// text goes through the rules of safeName, so "2024-03-05 07:08:09" loses its colons and ends in
// "070809", and an empty time becomes "camera".
TEST(FileName, Cases) {
  struct Case {
    const char* name;
    const char *cam, *t, *want;
  };
  const Case cases[] = {
      {"a time", "Poarta 1", "2024-03-05T07:08:09Z", "Poarta_1_2024-03-05_07-08-09.mp4"},
      {"midnight", "C", "2024-12-31T00:00:00Z", "C_2024-12-31_00-00-00.mp4"},
      {"camera name made safe", "Hol/Etaj?", "2024-03-05T07:08:09Z",
       "HolEtaj_2024-03-05_07-08-09.mp4"},
      {"not a time: made safe", "Poarta", "2024-03-05 07:08:09", "Poarta_2024-03-05_070809.mp4"},
      {"not a time with colons", "Poarta", "ieri: 7", "Poarta_ieri_7.mp4"},
      {"empty time", "Poarta", "", "Poarta_camera.mp4"},
      {"empty camera", "", "2024-03-05T07:08:09Z", "camera_2024-03-05_07-08-09.mp4"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileName(c.cam, c.t), c.want) << c.name;
}

// A long camera name is shortened, whole characters only, so the name fits 255 bytes and
// the Windows path 259 units with room for what the program adds; the time stays whole.
TEST(FileName, LongCameraNamesAreShortenedToFit) {
  const std::string time = "2024-03-05T07:08:09Z", tail = "_2024-03-05_07-08-09.mp4";
  const std::string s = "\xC8\x99";              // U+0219, two bytes and one UTF-16 unit
  const std::string emoji = "\xF0\x9F\x93\xB7";  // U+1F4F7, four bytes, two units
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Counts UTF-16 units from UTF-8 bytes: a continuation byte (10xxxxxx) adds nothing, a lead byte
  // of 0xF0 or more adds two for a surrogate pair, any other byte adds one. The four bytes of the
  // emoji thus count as 2.
  auto units = [](const std::string& t) {
    std::size_t n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80 ? ((c >= 0xF0) ? 2 : 1) : 0;
    return n;
  };
  struct Case {
    const char* name;
    std::string cam, folder;
  } cases[] = {
      {"ASCII", std::string(300, 'a'), ""},
      {"two-byte letters", repeat(s, 200), ""},
      {"four-byte characters", repeat(emoji, 100), ""},
      {"deep folder", std::string(200, 'k'), "C:/" + std::string(150, 'd')},
      {"folder leaves almost nothing", "Poarta", "/" + std::string(240, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = fileName(c.cam, time, c.folder);
    ASSERT_TRUE(got.ends_with(tail)) << got;
    EXPECT_GT(got.size(), tail.size());  // a camera part stays
    EXPECT_LE(got.size() + kNameReserve, kMaxNameBytes);
    if (!c.folder.empty()) {
      const std::string whole = platform::absolutePath(c.folder) + "/" + got;
      // The limit cannot always be met: a folder of 241 units, a slash and the 24 of the tail
      // already make 266. The camera part must then be down to a single byte, but not gone.
      EXPECT_TRUE(units(whole) + kNameReserve <= kMaxWindowsPath || got.size() == tail.size() + 1)
          << units(whole);
    }
    // Only whole characters: the camera part is a start of the safe camera name.
    const std::string part = got.substr(0, got.size() - tail.size());
    // rfind with position 0 can match only at the start, so this asks whether the safe name begins
    // with the part.
    EXPECT_EQ(safeName(c.cam).rfind(part, 0), 0u);
  }
  // A name that fits is not touched, and a shortened one is still kept from Windows'
  // reserved names.
  EXPECT_EQ(fileName(std::string(100, 'a'), time), std::string(100, 'a') + tail);
  EXPECT_EQ(fileName("nul." + std::string(300, 'x'), time).rfind("_nul.xxx", 0), 0u);
}

// Both kinds of slash separate parts, and a drive letter, "." and ".." parts and a slash at the
// end are accepted. An empty answer means no problem.
TEST(WindowsFolderProblem, FoldersWindowsCannotMakeAsTyped) {
  struct Case {
    std::string dir;
    std::string part;  // the part named in the words; empty: no problem
  } cases[] = {
      {"C:\\Filme\\Politie", ""},
      {"/home/ana/filme/2024.03", ""},
      {"C:/Filme/./a/../b", ""},
      {"Filme\\", ""},
      {"C:\\Filme \\x", "Filme "},
      {"D:/Filme.", "Filme."},
      {"/a/Aux.Parcare/b", "Aux.Parcare"},
      {"/a/com9", "com9"},
      {"/a/b:c", "b:c"},
      {"/a/de?", "de?"},
      {std::string("/a/x\tb"), "x\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string why = windowsFolderProblem(c.dir);
    if (c.part.empty()) {
      EXPECT_EQ(why, "");
    } else {
      // The quotes are part of the search, so the space at the end of "Filme " has to show in the
      // message.
      EXPECT_NE(why.find("\"" + c.part + "\""), std::string::npos) << why;
    }
  }
}

TEST(UniquePath, SkipsTakenNames) {
  testing::TempDir dir;
  // The temporary stream closes at the end of the statement, so the file is complete when touch
  // returns.
  const auto touch = [&](const char* n) { std::ofstream(dir.path() / n) << "x"; };
  touch("a.mp4");
  touch("a_2.mp4");
  touch("x.avi");
  touch("A.MP4");
  fs::create_directory(dir.path() / "d.mp4");  // any entry counts, not only files
  // Nothing is ever made under "nowhere", so a check that follows links finds no file there.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.mp4");

  struct Case {
    const char *name, *in, *want;
  };
  // Numbers start at 2 and go before a lower-case ".mp4"; with a.mp4 and a_2.mp4 taken, the answer
  // is a_3.mp4. Any other ending counts as part of the name, and ".mp4" is added after the number.
  const Case cases[] = {
      {"free name as it is", "b.mp4", "b.mp4"},
      {"two taken", "a.mp4", "a_3.mp4"},
      {"other ending gets the suffix on the whole name", "x.avi", "x.avi_2.mp4"},
      {"upper-case ending is no .mp4", "A.MP4", "A.MP4_2.mp4"},
      {"a folder takes the name", "d.mp4", "d_2.mp4"},
      {"a dangling link counts as free", "dangling.mp4", "dangling.mp4"},
      {"exactly .mp4", ".mp4", ".mp4"},
  };
  // An error becomes text, so a failed search shows up in the comparison and no empty result is
  // dereferenced.
  auto unique = [&](const std::string& d, const char* name) {
    Result<std::string> r = uniquePath(d, name);
    return r ? *r : "error: " + r.error();
  };
  for (const Case& c : cases)
    EXPECT_EQ(unique(dir.str(), c.in), (dir.path() / c.want).string()) << c.name;

  // Made only now, because the last case of the table needs this name free.
  touch(".mp4");
  EXPECT_EQ(unique(dir.str(), ".mp4"), (dir.path() / "_2.mp4").string());
  // The joined path is cleaned.
  EXPECT_EQ(unique(dir.str() + "/./", "b.mp4"), (dir.path() / "b.mp4").string());
}

// The search ends: once every name it may try is taken, it reports so.
TEST(UniquePath, GivesUpAfterABoundedNumberOfNames) {
  testing::TempDir dir;
  testing::putFile((dir.path() / "x.mp4").string(), "");
  // Stops one short of the bound, so x_<kMaxNameTries>.mp4 is the single name still free and the
  // search must reach it.
  for (int n = 2; n < kMaxNameTries; ++n)
    testing::putFile((dir.path() / ("x_" + std::to_string(n) + ".mp4")).string(), "");
  Result<std::string> last = uniquePath(dir.str(), "x.mp4");
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(*last, (dir.path() / ("x_" + std::to_string(kMaxNameTries) + ".mp4")).string());

  // Takes that last name, which leaves the same call nothing to return.
  testing::putFile(*last, "");
  Result<std::string> none = uniquePath(dir.str(), "x.mp4");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "nu gasesc un nume liber pentru x.mp4");
}

}  // namespace
}  // namespace tarnovid
