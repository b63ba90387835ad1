// JobBoard: the sizes read from playback URIs, the percentage over the whole job, the
// message and the transfer list while several transfers run at once.
#include "job/board.h"

#include <gtest/gtest.h>

#include "job/test_board.h"

namespace tarnovid {
namespace {

using testing::TestBoard;

Clip clipOf(std::string uri) { return Clip{"A", "2024-03-05T07:00:00Z", "", std::move(uri), 0}; }

TEST(PlaybackSizeTest, ReadsTheSizeParameter) {
  struct Case {
    const char* uri;
    std::int64_t size;
  } cases[] = {
      {"rtsp://10.0.0.5/Streaming/tracks/101/?starttime=20240305T070000Z&name=00010&size=5767168",
       5767168},
      {"rtsp://h/x?size=12&name=a", 12},
      {"rtsp://h/x?SIZE=7", 7},
      {"rtsp://h/x?name=a", 0},
      {"rtsp://h/x?filesize=9", 0},  // another parameter that ends in "size"
      {"rtsp://h/size=9", 0},        // not in the query
      {"rtsp://h/x?size=", 0},
      {"rtsp://h/x?size=-5", 0},
      {"rtsp://h/x?size=12abc", 0},
      {"rtsp://h/x?size=0", 0},
      {"rtsp://h/x?size=99999999999999999999", 0},  // beyond 64 bits
  };
  for (const Case& c : cases) EXPECT_EQ(playbackSize(c.uri), c.size) << c.uri;
}

TEST(JobBoardTest, TwoTransfersWithSizesMoveTheBarByBytes) {
  TestBoard tb;
  JobBoard jb(tb.reporter(), {clipOf("u?size=1048576"), clipOf("u?size=3145728")});
  int a = jb.begin(FetchShow{"a.mp4", 0, 2, 0});
  jb.update(a, 524288);
  Progress p = tb.board();
  EXPECT_EQ(p.msg, "(1/2) a.mp4 - 0.5 MB");
  EXPECT_EQ(p.percent, 12);  // half a MiB of four

  int b = jb.begin(FetchShow{"b.mp4", 1, 2, 1});
  jb.update(b, 2097152);
  p = tb.board();
  EXPECT_EQ(p.msg, "(1/2) a.mp4 - 0.5 MB | (2/2) b.mp4 - 2.0 MB");
  EXPECT_EQ(p.percent, 62);
  ASSERT_EQ(p.transfers.size(), 2u);  // in the order they began
  EXPECT_EQ(p.transfers[0].label, "a.mp4");
  EXPECT_EQ(p.transfers[0].bytes, 524288);
  EXPECT_EQ(p.transfers[0].size, 1048576);
  EXPECT_EQ(p.transfers[1].label, "b.mp4");
  EXPECT_EQ(p.transfers[1].size, 3145728);

  jb.end(a);  // a counts in full; b is left
  p = tb.board();
  EXPECT_EQ(p.msg, "(2/2) b.mp4 - 2.0 MB");
  EXPECT_EQ(p.percent, 75);
  ASSERT_EQ(p.transfers.size(), 1u);
  EXPECT_EQ(p.transfers[0].label, "b.mp4");

  jb.update(b, 3145728);
  jb.end(b);
  p = tb.board();
  EXPECT_EQ(p.percent, 99);  // 100 comes with the summary only
  EXPECT_TRUE(p.transfers.empty());
  EXPECT_EQ(p.msg, "(2/2) b.mp4 - 3.0 MB");  // the last message stays
}

TEST(JobBoardTest, WithoutEverySizeClipsWeighTheSame) {
  TestBoard tb;
  // Three clips, one with a size: each is a third of the bar, the sized one moves within.
  JobBoard jb(tb.reporter(), {clipOf("u?size=1000"), clipOf("u"), clipOf("u")});
  jb.pass(2);
  jb.pass(2);  // counted once
  int a = jb.begin(FetchShow{"a", 0, 3, 0});
  jb.update(a, 500);
  EXPECT_EQ(tb.board().percent, 50);  // 1/3 + 1/6
  int b = jb.begin(FetchShow{"b", 1, 3, 1});
  jb.update(b, 123456);
  EXPECT_EQ(tb.board().percent, 50);  // no size: no share until it ends
  EXPECT_EQ(tb.board().transfers[1].size, 0);
  EXPECT_EQ(tb.board().transfers[1].eta, -1);
  jb.end(b);
  EXPECT_EQ(tb.board().percent, 83);
}

}  // namespace
}  // namespace tarnovid
