// The file layer: exclusive creation that never follows a link, the two kinds of rename,
// removal of links themselves, folders, and paths that hold a NUL.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid::platform {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::putFile;
using testing::TempDir;

// A folder holding every kind of entry a name can already have, and a file outside it
// that links point at; that file must never change.
struct Planted {
  // This member stays first: the two paths below are built from it while the members are
  // initialized in order.
  TempDir tmp;
  std::string dir = tmp.str() + "/d";
  std::string outside = tmp.str() + "/outside.txt";
  Planted() {
    putFile(outside, "keep me");
    // Nothing else here makes the folder dir, so putFile has to create it on the way; the folder
    // and links that follow need it.
    putFile(dir + "/file", "old");
    fs::create_directory(dir + "/folder");
    fs::create_symlink(outside, dir + "/link");
    // The target does not exist. A call that created a file through this link would make "nowhere"
    // appear, which the tests look for.
    fs::create_symlink(tmp.str() + "/nowhere", dir + "/dangling");
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
};

// The names that Planted fills, one of each kind.
const char* const kTaken[] = {"file", "folder", "link", "dangling"};

TEST(Files, ExclusiveCreationNeverOpensWhatIsThere) {
  Planted p;
  for (const char* name : kTaken) {
    SCOPED_TRACE(name);
    Result<File> f = createExclusive(p.at(name));
    ASSERT_FALSE(f);
    // The text gives the operation, the path and the cause. The dangling link counts as taken too,
    // although nothing exists at its target.
    EXPECT_EQ(f.error(), "open " + p.at(name) + ": file exists");
    EXPECT_EQ(f.kind(), ErrKind::exists);
    EXPECT_TRUE(f.isIo());
  }
  EXPECT_EQ(fileBytes(p.outside), "keep me");
  EXPECT_FALSE(fs::exists(p.tmp.str() + "/nowhere"));
  EXPECT_EQ(fileBytes(p.at("file")), "old");

  // A free name succeeds, and the permissions checked below are read and write for the owner
  // alone.
  Result<File> f = createExclusive(p.at("new"), Perm::privateFile);
  ASSERT_TRUE(f) << f.error();
  ASSERT_TRUE(f->write("abc", 3));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(fileBytes(p.at("new")), "abc");
  EXPECT_EQ(fs::status(p.at("new")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Files, FreshCreationRemovesWhatIsThereInsteadOfFollowingIt) {
  Planted p;
  // The planted "folder" is left out here, as it serves for the refusal at the end. An empty
  // folder gives way to the new file like the other entries.
  for (const char* name : {"file", "link", "dangling", "empty-folder"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "empty-folder") fs::create_directory(p.at(name));
    Result<File> f = createFresh(p.at(name));
    ASSERT_TRUE(f) << f.error();
    ASSERT_TRUE(f->write("new", 3));
    ASSERT_TRUE(f->close());
    // symlink_status looks at the entry itself. A plain status would follow a link that was still
    // there and report a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p.at(name))));
    EXPECT_EQ(fileBytes(p.at(name)), "new");
  }
  EXPECT_EQ(fileBytes(p.outside), "keep me");
  EXPECT_FALSE(fs::exists(p.tmp.str() + "/nowhere"));

  putFile(p.at("folder/inside"), "x");  // a folder with something in it is not ours
  Result<File> f = createFresh(p.at("folder"));
  ASSERT_FALSE(f);
  EXPECT_EQ(fileBytes(p.at("folder/inside")), "x");
}

TEST(Files, NoReplaceRenameLeavesATakenNameAlone) {
  Planted p;
  for (const char* name : kTaken) {
    SCOPED_TRACE(name);
    // A refused rename leaves the source in place, so each pass rewrites it only to start from the
    // same contents.
    putFile(p.at("src"), "mine");
    Result<bool> moved = renameNoReplace(p.at("src"), p.at(name));
    ASSERT_TRUE(moved) << moved.error();
    // A taken name is not an error: the result succeeds and holds false. Callers have to look at
    // both, first the result and then its value.
    EXPECT_FALSE(*moved);
    EXPECT_EQ(fileBytes(p.at("src")), "mine");
  }
  EXPECT_EQ(fileBytes(p.at("file")), "old");
  EXPECT_EQ(fileBytes(p.outside), "keep me");
  EXPECT_TRUE(fs::is_symlink(p.at("dangling")));

  // The source is still there from the last refused pass of the loop. This call moves it, which is
  // why the next one finds it missing and fails with an error, not with false.
  Result<bool> moved = renameNoReplace(p.at("src"), p.at("free"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(fileBytes(p.at("free")), "mine");
  EXPECT_FALSE(fs::exists(p.at("src")));

  Result<bool> missing = renameNoReplace(p.at("src"), p.at("other"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "rename " + p.at("src") + " " + p.at("other") + ": no such file or directory");

  // The replacing rename does replace, and a link is replaced, not written through.
  putFile(p.at("src"), "mine");
  // The link sits at the destination. Had the rename gone through it, the file outside would now
  // hold "mine" and the link would remain.
  ASSERT_TRUE(renameReplace(p.at("src"), p.at("link")));
  EXPECT_EQ(fileBytes(p.at("link")), "mine");
  EXPECT_FALSE(fs::is_symlink(p.at("link")));
  EXPECT_EQ(fileBytes(p.outside), "keep me");
}

// Callers decide on the cause of a failure (a taken name, a vanished folder, a name too
// long for the file system), so each operation reports it as a kind, not only as text.
TEST(Files, FailuresCarryTheirCause) {
  Planted p;
  // 300 characters are more than the 255 bytes that common file systems allow for one name.
  const std::string longName = p.at(std::string(300, 'x'));
  const struct {
    const char* what;
    // Each result is reduced to its status, so operations that return different types fit one
    // table. The calls run while the array is being filled, before the loop checks the first of
    // them.
    Status st;
    ErrKind kind;
  } cases[] = {
      {"create over a file", createExclusive(p.at("file")), ErrKind::exists},
      {"mkdir over a file", makeDirs(p.at("file")), ErrKind::exists},
      {"open a missing file", openRead(p.at("none")), ErrKind::notFound},
      {"create in a missing folder", createExclusive(p.at("none/x")), ErrKind::notFound},
      {"create below a file", createExclusive(p.at("file/x")), ErrKind::notFound},
      {"rename a missing file", renameReplace(p.at("none"), p.at("y")), ErrKind::notFound},
      {"temp in a missing folder", createTemp(p.at("none"), "a.", ".tmp"), ErrKind::notFound},
      {"create a long name", createExclusive(longName), ErrKind::nameTooLong},
      {"mkdir a long name", makeDirs(longName), ErrKind::nameTooLong},
      {"rename to a long name", renameNoReplace(p.at("file"), longName), ErrKind::nameTooLong},
      {"read a large file", readWholeFile(p.at("file"), 1), ErrKind::io},
  };
  // The last case reads a three-byte file ("old") with a limit of 1: a file over the limit has no
  // kind of its own and is reported as io.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.st);
    EXPECT_EQ(c.st.kind(), c.kind) << c.st.error();
    EXPECT_TRUE(c.st.isIo());
  }
}

TEST(Files, RemovalTakesTheLinkNotItsTarget) {
  Planted p;
  // The planted folder is empty, so it can go like a file, and removing a name that was never
  // there counts as success.
  for (const char* name : {"link", "dangling", "file", "folder", "never-there"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(removeFile(p.at(name)));
    // The name itself has to be gone. For "dangling", a check that follows links would come out
    // false even if the link were still there.
    EXPECT_FALSE(linkStatus(p.at(name)));
  }
  EXPECT_EQ(fileBytes(p.outside), "keep me");
  putFile(p.at("full/x"), "x");
  // A folder with something in it is refused, and its contents stay.
  EXPECT_FALSE(removeFile(p.at("full")));
  EXPECT_TRUE(fs::exists(p.at("full/x")));
}

// Every system call would read such a path only up to the NUL, so "d/file\0x" would act
// on "d/file". The layer refuses it instead.
TEST(Files, APathWithANulNamesNoFile) {
  Planted p;
  // The length 10 counts the NUL and the five characters after it. Without it the string would end
  // at "file", and the calls below would act on the real file.
  const std::string cut = p.at(std::string("file\0.part", 10));
  const std::string inval = ": invalid argument";
  EXPECT_FALSE(status(cut));
  EXPECT_FALSE(linkStatus(cut));
  EXPECT_FALSE(exists(cut));
  // The message carries the whole path, including the NUL and what follows it, not the shortened
  // name.
  EXPECT_EQ(createExclusive(cut).error(), "open " + cut + inval);
  EXPECT_EQ(createFresh(cut).error(), "open " + cut + inval);
  EXPECT_EQ(openRead(cut).error(), "open " + cut + inval);
  EXPECT_FALSE(removeFile(cut));
  EXPECT_FALSE(renameReplace(p.at("file"), cut));
  EXPECT_FALSE(renameNoReplace(p.at("file"), cut));
  // Cut at the NUL, this path would name the planted folder. As makeDirs accepts a folder that is
  // already there, it would wrongly report success.
  EXPECT_FALSE(makeDirs(p.at(std::string("folder\0/x", 9))));
  EXPECT_EQ(fileBytes(p.at("file")), "old");
  EXPECT_FALSE(fs::exists(p.at("folder/x")));
}

TEST(Files, FoldersAreMadeWithTheirParents) {
  TempDir tmp;
  const std::string deep = tmp.str() + "/a/b/c";
  ASSERT_TRUE(makeDirs(deep, DirMode::privateDir));
  // A trailing slash and a folder that exists are both accepted. The loop below then shows that
  // its permissions are still the owner's alone.
  ASSERT_TRUE(makeDirs(deep + "/"));  // there already
  for (const std::string& d : {tmp.str() + "/a", deep})
    EXPECT_EQ(fs::status(d).permissions() & fs::perms::all, fs::perms::owner_all) << d;

  putFile(tmp.str() + "/f", "x");
  // The error names f/sub, the first folder that could not be made, rather than the full path
  // asked for. When the file itself is the last step, as in the next call, the cause is "file
  // exists" instead.
  Status under = makeDirs(tmp.str() + "/f/sub/x");
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error(), "mkdir " + tmp.str() + "/f/sub: not a directory");
  EXPECT_TRUE(under.isIo());
  EXPECT_EQ(makeDirs(tmp.str() + "/f").error(), "mkdir " + tmp.str() + "/f: file exists");

  const std::vector<std::string> names = listDir(tmp.str());
  // The names are compared as a set because the order of a listing is not part of the check.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"a", "f"}));
  // A missing folder gives an empty list, so a caller cannot tell it from an empty one.
  EXPECT_TRUE(listDir(tmp.str() + "/missing").empty());
}

TEST(Files, TemporaryNamesAreNewEachTime) {
  TempDir tmp;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    Result<File> f = createTemp(tmp.str(), "config.json.", ".tmp", Perm::privateFile);
    ASSERT_TRUE(f) << f.error();
    const std::string name = baseName(f->path());
    // The same form on every system: the prefix, 12 hex digits, the suffix.
    ASSERT_EQ(name.size(), std::string("config.json.").size() + 12 + 4) << name;
    EXPECT_EQ(name.rfind("config.json.", 0), 0u) << name;
    // The prefix "config.json." is 12 characters long, so the digits fill positions 12 to 23 and
    // the whole name has 12 + 12 + 4 = 28.
    EXPECT_EQ(name.substr(12, 12).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    names.insert(name);
  }
  // A repeated name would be stored once and leave fewer than 20.
  EXPECT_EQ(names.size(), 20u);
}

TEST(Files, WholeFilesAreReadUpToALimit) {
  TempDir tmp;
  const std::string path = tmp.str() + "/f";
  const std::string text(200000, 'x');  // several read blocks
  ASSERT_TRUE(replaceFileAtomically(path, text, Perm::privateFile));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The limit is inclusive: 200000 bytes pass with a limit of 200000. With 199999 the read fails
  // instead of returning a shortened text.
  Result<std::string> all = readWholeFile(path, text.size());
  ASSERT_TRUE(all) << all.error();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
  EXPECT_TRUE(*all == text);
  Result<std::string> cut = readWholeFile(path, text.size() - 1);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "read " + path + ": file too large");
  EXPECT_EQ(readWholeFile(tmp.str() + "/none", 10).error(),
            "open " + tmp.str() + "/none: no such file or directory");
  // Only the final file may remain, so the atomic replacement must not leave a temporary one
  // behind.
  EXPECT_EQ(testing::entries(tmp.path()), std::vector<std::string>{"f"});
}

TEST(Files, ReadsAtAnyOffset) {
  TempDir tmp;
  const std::string path = tmp.str() + "/f";
  std::string bytes;
  // The letters repeat every 26 bytes, so a read that starts slightly off gives different text.
  for (int i = 0; i < 300000; ++i) bytes += char('a' + i % 26);
  putFile(path, bytes);
  Result<File> f = openRead(path);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(*f->size(), bytes.size());
  // A read that crosses the end is short: from 299990, only 10 of the 100 bytes wanted are left.
  // At the end or past it the count is 0, without an error. The offset 1 << 40 would become 0 if
  // cut to 32 bits, and the read would then return 10 bytes.
  struct Case {
    std::uint64_t offset;
    std::size_t want, got;
  } cases[] = {{250001, 1000, 1000},
               {3, 70000, 70000},
               {299990, 100, 10},
               {300000, 10, 0},
               {1ull << 40, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string buf(c.want, '\0');
    Result<std::size_t> n = f->readAt(c.offset, buf.data(), buf.size());
    ASSERT_TRUE(n) << n.error();
    ASSERT_EQ(*n, c.got);
    // substr throws when its start lies past the end, so the offset is held to the size for the
    // last case.
    EXPECT_TRUE(buf.substr(0, c.got) ==
                bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), c.got));
  }
}

TEST(Files, PathsAreSplitAndJoined) {
  // A bare name lies in ".", a name directly below the root keeps "/" as its folder, and a doubled
  // slash leaves no trace in either part.
  struct Case {
    std::string path, dir, base;
  } cases[] = {
      {"/a/b/x.mp4", "/a/b", "x.mp4"}, {"/x", "/", "x"},
      {"x.mp4", ".", "x.mp4"},         {"a//x", "a", "x"},
      {"rel/x", "rel", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dirName(c.path), c.dir) << c.path;
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
  }
  // Joining also tidies the folder: the "." step and the closing slash disappear, and a folder of
  // just "." adds nothing to the name.
  EXPECT_EQ(joinPath("/a/./b/", "x.mp4"), "/a/b/x.mp4");
  EXPECT_EQ(joinPath(".", "x"), "x");
  EXPECT_EQ(withSlashes("a\\b/c"), "a\\b/c");  // a backslash is part of a name here
  EXPECT_EQ(absolutePath("x"), (fs::current_path() / "x").string());
}

}  // namespace
}  // namespace tarnovid::platform
