// The file layer on Windows, in a folder whose name holds "ță".
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/process.h"
#include "win_support.h"

namespace tarnovid::platform {
namespace {

using testing::readFile;
using testing::WinTempDir;
using testing::writeFile;

// Bytes that text mode would change: CR, LF, CRLF, Ctrl-Z (the end of a text file for
// the C runtime) and a NUL.
const std::string kBinary = std::string(
                                "a\nb\r\nc\x1a"
                                "d\0e",
                                9) +
                            std::string(100000, '\xff');

// One file goes through creation, writing, status, reading and listing, each step using what the
// one before it left on disk. A name converted differently by one of these calls would show up as
// a missing file or a wrong listing.
TEST(WinFiles, PathsWithNonAsciiNamesRoundTrip) {
  WinTempDir dir;
  // The names are UTF-8 bytes. A hex escape swallows the hex digits that follow it, so a letter
  // from a to f straight after one must go into a separate literal.
  const std::string folder = dir / "Filme \xc8\x9b\xc4\x83\\sub dir";
  ASSERT_TRUE(makeDirs(folder));
  ASSERT_TRUE(makeDirs(folder));  // an existing folder is fine
  const std::string path = joinPath(folder, "clip \xc8\x9b.part");

  auto f = createExclusive(path);
  ASSERT_TRUE(f) << f.error();
  ASSERT_TRUE(f->write(kBinary.data(), kBinary.size()));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(readFile(path), kBinary);  // binary: nothing translated

  auto info = status(path);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->isRegular);
  EXPECT_EQ(info->size, static_cast<std::int64_t>(kBinary.size()));
  // The time counts seconds since 1970. Ten minutes of slack allow for a slow run or a coarse
  // clock, yet a value still counted from Windows' own epoch of 1601 would be far outside.
  EXPECT_LT(std::llabs(info->mtime - std::int64_t(std::time(nullptr))), 600);
  EXPECT_TRUE(status(folder)->isDir);
  EXPECT_FALSE(exists(folder + "\\nothing"));

  auto whole = readWholeFile(path, kBinary.size());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, kBinary);
  // The limit is inclusive: the 100009 bytes are read with a limit of 100009 and refused with
  // 100008, with an error instead of a shortened text.
  auto tooBig = readWholeFile(path, kBinary.size() - 1);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error(), "read " + path + ": file too large");

  auto r = openRead(path);
  ASSERT_TRUE(r);
  char buf[4];
  // Four bytes end between the CR and the LF of the first CRLF, so a reader that folded the pair
  // into one LF would return something else here.
  auto n = r->read(buf, 4);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "a\nb\r");

  // Entries come back as bare names, without the folder and without "." and "..".
  EXPECT_EQ(listDir(folder), std::vector<std::string>{"clip \xc8\x9b.part"});
}

TEST(WinFiles, ExclusiveCreationRefusesAnyExistingName) {
  WinTempDir dir;
  ASSERT_TRUE(writeFile(dir / "file", "old"));
  ASSERT_TRUE(makeDirs(dir / "folder"));
  for (const char* name : {"file", "folder"}) {
    auto f = createExclusive(dir / name);
    ASSERT_FALSE(f) << name;
    EXPECT_EQ(f.error(), "open " + (dir / name) + ": file exists");
    EXPECT_TRUE(f.isIo());
  }
  EXPECT_EQ(readFile(dir / "file"), "old");

  auto missingFolder = createExclusive(dir / "no\\such.part");
  ASSERT_FALSE(missingFolder);
  // Finding the text at position 0 means "starts with". Only the part before the system's own
  // message is compared, since that message depends on the system's language.
  EXPECT_EQ(missingFolder.error().rfind("open " + (dir / "no\\such.part") + ": ", 0), 0u);
}

// The system's error codes become the kinds callers decide on, whatever the language of
// the system's messages.
TEST(WinFiles, FailuresCarryTheirCause) {
  WinTempDir dir;
  ASSERT_TRUE(writeFile(dir / "file", "old"));
  // The operations run while this array is being filled, from top to bottom, and the loop only
  // looks at the kept outcomes. Storing each as a Status drops its value, which lets calls with
  // different result types share one table.
  const struct {
    const char* what;
    Status st;
    ErrKind kind;
  } cases[] = {
      {"create over a file", createExclusive(dir / "file"), ErrKind::exists},
      {"mkdir over a file", makeDirs(dir / "file"), ErrKind::exists},
      {"temp in a missing folder", createTemp(dir / "none", "a.", ".tmp"), ErrKind::notFound},
      {"open a missing file", openRead(dir / "none"), ErrKind::notFound},
      {"create in a missing folder", createExclusive(dir / "none\\x"), ErrKind::notFound},
      {"rename a missing file", renameReplace(dir / "none", dir / "y"), ErrKind::notFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.st);
    EXPECT_EQ(c.st.kind(), c.kind) << c.st.error();
    EXPECT_TRUE(c.st.isIo());
  }
}

TEST(WinFiles, RenamesWithAndWithoutReplacing) {
  WinTempDir dir;
  const std::string a = dir / "a \xc8\x9b.trim.mp4", b = dir / "b.mp4", c = dir / "c.mp4";
  ASSERT_TRUE(writeFile(a, "new"));
  ASSERT_TRUE(writeFile(b, "old"));

  // There are three outcomes: true when the file was moved, false when the target name is taken,
  // and an error for other failures. The Result must be tested before the bool inside it.
  Result<bool> clash = renameNoReplace(a, b);
  ASSERT_TRUE(clash) << clash.error();
  EXPECT_FALSE(*clash);
  EXPECT_EQ(readFile(a), "new");
  EXPECT_EQ(readFile(b), "old");

  ASSERT_TRUE(renameReplace(a, b));
  EXPECT_EQ(readFile(b), "new");
  EXPECT_FALSE(exists(a));

  Result<bool> moved = renameNoReplace(b, c);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ(readFile(c), "new");
  EXPECT_FALSE(exists(b));

  Status missing = renameReplace(dir / "gone", c);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.isIo());
  // This tests the Result and not its bool: a missing source is an error, unlike a taken target,
  // which is a success holding false.
  EXPECT_FALSE(renameNoReplace(dir / "gone", dir / "d"));
  EXPECT_EQ(readFile(c), "new");
}

TEST(WinFiles, ReplaceAtomicallyLeavesOnlyTheFile) {
  WinTempDir dir;
  const std::string path = dir / "config.json";
  // The first call creates the file and the second replaces it, so both paths are covered before
  // the listing shows that no temporary stayed behind.
  ASSERT_TRUE(replaceFileAtomically(path, "first", Perm::privateFile));
  ASSERT_TRUE(replaceFileAtomically(path, kBinary, Perm::privateFile));
  EXPECT_EQ(readFile(path), kBinary);
  EXPECT_EQ(listDir(dir.str()), std::vector<std::string>{"config.json"});

  // A folder in the file's place: the write fails and leaves no temporary behind.
  ASSERT_TRUE(makeDirs(dir / "taken"));
  EXPECT_FALSE(replaceFileAtomically(dir / "taken", "x", Perm::normal));
  auto names = listDir(dir.str());
  // Sorted because the test does not count on the order in which a folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "taken"}));
}

TEST(WinFiles, ReadsAtAnyOffset) {
  WinTempDir dir;
  const std::string path = dir / "rec.mpg";
  ASSERT_TRUE(writeFile(path, kBinary));
  Result<File> f = openRead(path);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(*f->size(), kBinary.size());
  char buf[16];
  // The offsets run backwards, so a read that carried on from where the last one ended, instead of
  // going to its own offset, would return the wrong bytes.
  for (std::uint64_t at : {std::uint64_t(90000), std::uint64_t(2), std::uint64_t(0)}) {
    Result<std::size_t> n = f->readAt(at, buf, sizeof buf);
    ASSERT_TRUE(n) << n.error();
    ASSERT_EQ(*n, sizeof buf);
    EXPECT_EQ(std::string(buf, sizeof buf), kBinary.substr(at, sizeof buf));
  }
  // Starting at 100005 of 100009 bytes leaves 4 for a buffer of 16: the short count is a success,
  // and callers must use it rather than the buffer's size.
  Result<std::size_t> tail = f->readAt(kBinary.size() - 4, buf, sizeof buf);
  ASSERT_TRUE(tail) << tail.error();
  EXPECT_EQ(*tail, 4u);
  // Starting beyond the end is no error either: it gives a count of 0, as at the end of the file.
  Result<std::size_t> past = f->readAt(kBinary.size() + 100, buf, sizeof buf);
  ASSERT_TRUE(past) << past.error();
  EXPECT_EQ(*past, 0u);
}

TEST(WinFiles, TemporariesAreUniqueAndRemovable) {
  WinTempDir dir;
  auto t1 = createTemp(dir.str(), "~tmp_", ".mp4");
  // The second temporary is made while the first still exists, with the same prefix and suffix, so
  // only the part between them can tell the two apart.
  auto t2 = createTemp(dir.str(), "~tmp_", ".mp4");
  ASSERT_TRUE(t1 && t2);
  EXPECT_NE(t1->path(), t2->path());
  EXPECT_EQ(baseName(t1->path()).rfind("~tmp_", 0), 0u);
  // Closed before removal, because on Windows an open handle can keep a file from being deleted.
  ASSERT_TRUE(t1->close());
  ASSERT_TRUE(removeFile(t1->path()));
  EXPECT_FALSE(exists(t1->path()));
  EXPECT_TRUE(removeFile(t1->path()));  // already gone: no error
  ASSERT_TRUE(makeDirs(dir / "empty"));
  // The same call also removes an empty folder.
  EXPECT_TRUE(removeFile(dir / "empty"));
  EXPECT_FALSE(exists(dir / "empty"));
}

TEST(WinFiles, FolderCreationNamesThePartThatFailed) {
  WinTempDir dir;
  ASSERT_TRUE(writeFile(dir / "plain", "x"));
  Status s = makeDirs(dir / "plain\\below");
  ASSERT_FALSE(s);
  // The error names "plain", the part of the path that is a file, and not the full path that was
  // asked for.
  EXPECT_EQ(s.error().rfind("mkdir " + (dir / "plain") + ": ", 0), 0u) << s.error();
  Status noDrive = makeDirs("Q:\\Filme");
  // Checked only on a machine without a drive Q:, since with one the call may well succeed.
  if (!exists("Q:\\")) {
    EXPECT_FALSE(noDrive);
  }
}

TEST(WinFiles, PathTexts) {
  struct Case {
    std::string dir, name, joined, base, parent;
  } cases[] = {
      {"C:\\Filme", "a.mp4", "C:\\Filme\\a.mp4", "a.mp4", "C:\\Filme"},
      {"C:\\Filme\\", "a.mp4", "C:\\Filme\\a.mp4", "a.mp4", "C:\\Filme"},
      {"C:/Filme/./x", "a.mp4", "C:\\Filme\\x\\a.mp4", "a.mp4", "C:\\Filme\\x"},
      {"C:\\Filme\\x\\..", "a.mp4", "C:\\Filme\\a.mp4", "a.mp4", "C:\\Filme"},
      {"C:\\", "a.mp4", "C:\\a.mp4", "a.mp4", "C:\\"},
      {"", "a.mp4", "a.mp4", "a.mp4", "."},
      {"Filme \xc8\x9b", "a.mp4", "Filme \xc8\x9b\\a.mp4", "a.mp4", "Filme \xc8\x9b"},
      {"\\\\nas\\share", "b \xc8\x9b.mp4", "\\\\nas\\share\\b \xc8\x9b.mp4", "b \xc8\x9b.mp4",
       "\\\\nas\\share\\"},
  };
  // The joined path is fed to the two splitting functions, so each row also checks that they undo
  // the join. The parent of a file at a drive or share root keeps its final backslash, and a bare
  // name has "." as its parent.
  for (const Case& c : cases) {
    EXPECT_EQ(joinPath(c.dir, c.name), c.joined) << c.dir;
    EXPECT_EQ(baseName(c.joined), c.base) << c.joined;
    EXPECT_EQ(dirName(c.joined), c.parent) << c.joined;
  }
  // The first ".." removes "a" and the second finds nothing above the root, so it is dropped. In
  // the relative path below, one ".." cancels "a" and the others must stay, since what lies above
  // is unknown.
  EXPECT_EQ(joinPath("C:\\a", "..\\..\\b"), "C:\\b");
  EXPECT_EQ(joinPath("..\\a", "..\\..\\b"), "..\\..\\b");
  // A second part with its own drive replaces the first altogether.
  EXPECT_EQ(joinPath("C:\\a", "D:\\b"), "D:\\b");
  EXPECT_EQ(absolutePath("C:\\a\\..\\b"), "C:\\b");
  EXPECT_EQ(programFileName("ffmpeg"), "ffmpeg.exe");
  EXPECT_EQ(withSlashes("C:\\Filme \xc8\x9b\\a.mp4"), "C:/Filme \xc8\x9b/a.mp4");
  // A NUL ends a wide path early and would name another file.
  const std::string withNul("C:\\x\0y", 6);
  EXPECT_FALSE(status(withNul));
  auto f = createExclusive(withNul);
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.isIo());
}

}  // namespace
}  // namespace tarnovid::platform

namespace tarnovid::platform {
namespace {

// A program that holds a file open the way an antivirus or a player does, started and
// waited for until it says it holds it; killed at the end of its scope.
class Holder {
 public:
  // Returns once the child has reported "held", so the file is already open when the test goes on.
  // Failures use EXPECT and a plain return, because the fatal ASSERT macros cannot be used in a
  // constructor.
  Holder(const std::string& path, int ms) {
    auto c = Child::start(testing::winPath(TV_WIN_CHILD), {"hold", path, std::to_string(ms)},
                          Output::pipe);
    EXPECT_TRUE(c) << c.error();
    if (!c) return;
    child_ = *c;
    char buf[4];
    std::size_t got = 0;
    // A pipe may deliver the word in pieces, so reading goes on until four bytes are there. A
    // child that could not open the file exits without writing, which ends the loop early and
    // fails the comparison below.
    while (got < sizeof buf) {
      long n = child_->read(buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    EXPECT_EQ(std::string(buf, got), "held");
  }
  // Waiting after the kill makes sure the process, and with it its handle on the file, is gone
  // before the next block uses the same file. The pointer is empty when the start failed.
  ~Holder() {
    if (child_) {
      child_->kill();
      (void)child_->wait();
    }
  }
  // A copy would share the child, and the first of the two to be destroyed would kill it under the
  // other.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  std::shared_ptr<Child> child_;
};

// Sets the wait for held files for one scope.
struct ScopedBusyWait {
  // Initialised before the constructor's body runs, so it keeps the earlier wait and not the new
  // one.
  std::chrono::milliseconds old = busyWait();
  explicit ScopedBusyWait(std::chrono::milliseconds ms) { setBusyWait(ms); }
  ~ScopedBusyWait() { setBusyWait(old); }
};

TEST(WinSharing, AHeldFileIsWaitedForAndThenNamed) {
  WinTempDir dir;
  const std::string part = dir / "clip \xc8\x9b.mp4.part", mp4 = dir / "clip \xc8\x9b.mp4";
  const std::string busyText = "fisierul e tinut deschis de alt program: ";
  // Short, because each refused operation below waits this long before it gives up.
  ScopedBusyWait shortWait(std::chrono::milliseconds(300));
  // Each operation meets a file held until the holder is killed: it waits, then fails
  // naming the held file, and changes nothing.
  ASSERT_TRUE(writeFile(part, "data"));
  ASSERT_TRUE(writeFile(mp4, "old"));
  {
    Holder h(part, 0);
    Status rm = removeFile(part);
    ASSERT_FALSE(rm);
    EXPECT_EQ(rm.kind(), ErrKind::busy);
    EXPECT_EQ(rm.error(), busyText + baseName(part));
    Status moved = renameReplace(part, mp4);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.kind(), ErrKind::busy) << moved.error();
    EXPECT_EQ(moved.error(), busyText + baseName(part));
    // The target name is free here, so the held source alone can be the cause, and the answer must
    // be an error rather than false.
    Result<bool> fresh = renameNoReplace(part, dir / "free.mp4");
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.kind(), ErrKind::busy) << fresh.error();
    EXPECT_EQ(readFile(part), "data");
  }
  {
    Holder h(mp4, 0);  // the name being replaced is the held one
    Status moved = renameReplace(part, mp4);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.kind(), ErrKind::busy) << moved.error();
    EXPECT_EQ(moved.error(), busyText + baseName(mp4));
    // Readable while held, since the holder shares reading and writing and refuses only removal
    // and renaming.
    EXPECT_EQ(readFile(mp4), "old");
    EXPECT_EQ(readFile(part), "data");
  }

  // A holder that lets go within the wait: the operation goes through.
  setBusyWait(std::chrono::seconds(30));
  {
    // The file is let go after about 1.5 seconds against a wait of 30, which leaves a slow machine
    // ample room. The holder has no need to be killed for the rename to succeed.
    Holder h(part, 1500);
    ASSERT_TRUE(renameReplace(part, mp4));
    EXPECT_EQ(readFile(mp4), "data");
    EXPECT_FALSE(exists(part));
  }
  {
    // Uses the file that the rename above put in place, so the order of these two blocks matters.
    Holder h(mp4, 1500);
    ASSERT_TRUE(removeFile(mp4));
    EXPECT_FALSE(exists(mp4));
  }
}

}  // namespace
}  // namespace tarnovid::platform
