#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <thread>

#include "ffmpeg/ffmpeg.h"
#include "platform/crypto.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"
#include "util/ascii.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::fileBytes;
using testing::putFile;
using testing::TempDir;

// A gzip stream of `data`, its header storing `name` (none when empty).
std::string gzip(const std::string& data, const std::string& name) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header h{};
  std::string nameZ = name;
  if (!name.empty()) h.name = reinterpret_cast<Bytef*>(nameZ.data());
  deflateSetHeader(&zs, &h);
  std::string out(deflateBound(&zs, data.size()) + 64 + name.size(), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Bytes that do not repeat within deflate's window, so the stream is not tiny.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) c = char((x = x * 1103515245 + 12345) >> 24);
  return s;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Unpack, WritesTheVerifiedCopyExecutableUnderItsStoredName) {
  TempDir tmp;
  const fs::path folder = tmp.path() / "a" / "Tarnovid";  // parents are made too
  const std::string data = payload(kReuseThreshold + 4096);
  // A left-over of an interrupted run, not executable: emptied, rewritten, renamed.
  putFile((folder / "ffmpeg.tmp").string(), "stale");
  chmod((folder / "ffmpeg.tmp").c_str(), 0600);

  std::string path = unpackGzip(gzip(data, "ffmpeg"), folder.string());

  ASSERT_EQ(path, (folder / "ffmpeg").string());
  EXPECT_TRUE(fileBytes(path) == data);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(listing(folder), std::vector<std::string>{"ffmpeg"});
}

TEST(Unpack, FileNameComesFromTheHeader) {
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {
      {"ffmpeg", "ffmpeg"},
      {"", "ffmpeg"},  // no name stored
      {"ffmpeg.exe", "ffmpeg.exe"},
      {"../../bin/evil", "evil"},  // never outside the folder
      {"..", "ffmpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TempDir tmp;
    std::string path = unpackGzip(gzip("x", c.stored), tmp.str() + "/Tarnovid");
    EXPECT_EQ(path, tmp.str() + "/Tarnovid/" + c.expected);
    EXPECT_EQ(fileBytes(path), "x");
  }
}

TEST(Unpack, DamagedStreamsLeaveNothingBehind) {
  const std::string good = gzip(payload(100000), "ffmpeg");
  auto flipped = [&](std::size_t fromEnd) {
    std::string s = good;
    s[s.size() - fromEnd] ^= 0x01;
    return s;
  };
  struct Case {
    const char* name;
    std::string stream;
    bool headerReads;
  } cases[] = {
      {"bad CRC-32", flipped(8), true},
      {"bad length", flipped(4), true},
      {"damaged data", flipped(good.size() / 2), true},
      {"short stream", good.substr(0, good.size() - 100), true},
      {"trailer missing", good.substr(0, good.size() - 8), true},
      {"header only", good.substr(0, 20), true},
      {"not gzip", "plain text, not a gzip stream", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path folder = tmp.path() / "Tarnovid";
    putFile((folder / "ffmpeg.tmp").string(), "left over");
    EXPECT_EQ(unpackGzip(c.stream, folder.string()), "");
    EXPECT_FALSE(fs::exists(folder / "ffmpeg"));
    // A stream whose header does not read is refused before anything is written.
    EXPECT_EQ(fs::exists(folder / "ffmpeg.tmp"), !c.headerReads);
  }
}

TEST(Unpack, ReusesOnlyACopyLargerThanOneMebibyte) {
  struct Case {
    std::size_t size;
    bool kept;
  } cases[] = {{kReuseThreshold, false}, {kReuseThreshold + 1, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir tmp;
    const std::string folder = tmp.str() + "/Tarnovid";
    const std::string old(c.size, 'o');
    putFile(folder + "/ffmpeg", old);
    std::string path = unpackGzip(gzip("fresh", "ffmpeg"), folder);
    ASSERT_EQ(path, folder + "/ffmpeg");
    EXPECT_TRUE(fileBytes(path) == (c.kept ? old : "fresh"));
  }
}

// With the executable's digest known, what is already there is run only when its bytes
// have that digest: a copy damaged or replaced by another program of the same size is
// unpacked anew, and a stream that does not unpack to the digest gives no program.
TEST(Unpack, ACopyIsRunOnlyWithTheDigestItWasBuiltWith) {
  const std::string data = payload(4096);
  const std::string gz = gzip(data, "ffmpeg");
  const std::string digest = ascii::hex(platform::sha256(data).data(), 32);
  std::string replaced = data;
  replaced[100] ^= 0x20;
  struct Case {
    const char* name;
    std::string there;  // the copy in the folder before the call; "" for none
    bool reused;
  } cases[] = {
      {"none yet", "", false},
      {"the same bytes", data, true},
      {"same size, one byte changed", replaced, false},
      {"cut short", data.substr(0, 1000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string folder = tmp.str() + "/ffmpeg-x";
    if (!c.there.empty()) {
      putFile(folder + "/ffmpeg", c.there);
      chmod(folder.c_str(), 0700);
    }
    struct stat before {};
    stat((folder + "/ffmpeg").c_str(), &before);
    const std::string path = unpackGzip(gz, folder, digest);
    ASSERT_EQ(path, folder + "/ffmpeg");
    EXPECT_TRUE(fileBytes(path) == data);
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.reused);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"ffmpeg"});
  }

  TempDir tmp;
  const std::string other = ascii::hex(platform::sha256("other").data(), 32);
  EXPECT_EQ(unpackGzip(gz, tmp.str() + "/f", other), "");
  EXPECT_TRUE(listing(tmp.path() / "f").empty());
}

TEST(Unpack, ConcurrentFirstCallsShareOneCompleteCopy) {
  TempDir tmp;
  const std::string folder = tmp.str() + "/Tarnovid";
  const std::string data = payload(3 * kReuseThreshold);
  const std::string gz = gzip(data, "ffmpeg");
  constexpr int kThreads = 8;
  std::vector<std::string> paths(kThreads);
  // One byte each: std::vector<bool> packs its elements into shared words, and eight
  // threads writing neighbouring bits would race.
  std::vector<char> complete(kThreads);
  std::vector<ino_t> inodes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      paths[i] = unpackGzip(gz, folder);
      // What a caller would run right away must already be the whole file.
      complete[i] = fileBytes(paths[i]) == data;
      struct stat st {};
      stat(paths[i].c_str(), &st);
      inodes[i] = st.st_ino;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(paths[i], folder + "/ffmpeg");
    EXPECT_TRUE(complete[i]);
    EXPECT_EQ(inodes[i], inodes[0]) << "the copy was unpacked more than once";
  }
  EXPECT_EQ(listing(folder), std::vector<std::string>{"ffmpeg"});
}

TEST(Unpack, RefusesAFolderThatOthersCouldPlantAProgramIn) {
  TempDir tmp;
  const std::string gz = gzip("x", "ffmpeg");
  const std::string open = tmp.str() + "/open";
  fs::create_directory(open);
  chmod(open.c_str(), 0777);
  EXPECT_EQ(unpackGzip(gz, open), "");
  EXPECT_FALSE(fs::exists(open + "/ffmpeg"));

  const std::string real = tmp.str() + "/real", link = tmp.str() + "/link";
  fs::create_directory(real);
  fs::create_directory_symlink(real, link);
  EXPECT_EQ(unpackGzip(gz, link), "");
  EXPECT_TRUE(listing(real).empty());
}

}  // namespace
}  // namespace tarnovid
