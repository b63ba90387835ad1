#include "job/block_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnovid {
namespace {

// Bytes handed over in pieces of every size reach the sink whole and in order, in full
// blocks but for the tail, which drain and finish hand over too.
TEST(BlockWriter, PiecesArriveInOrderInWholeBlocks) {
  std::string want;
  for (std::size_t i = 0; want.size() < 3 * kWriterBlock + 1234; ++i)
    want += static_cast<char>(i * 131 + (i >> 9));
  std::string got;
  std::vector<std::size_t> blocks;
  BlockWriter w([&](const char* p, std::size_t n) {
    got.append(p, n);
    blocks.push_back(n);
    return Status();
  });
  const std::size_t pieces[] = {1, 16384, 7, 700000, 3};
  std::size_t at = 0, drainedAt = 0;
  for (std::size_t k = 0; at < want.size(); ++k) {
    const std::size_t n = std::min(pieces[k % std::size(pieces)], want.size() - at);
    ASSERT_TRUE(w.push(want.data() + at, n));
    at += n;
    if (at >= 2 * kWriterBlock + 100 && at - n < 2 * kWriterBlock + 100) {
      ASSERT_TRUE(w.drain());  // a rewind's drain: everything so far is written
      EXPECT_EQ(got.size(), at);
      drainedAt = at;
    }
  }
  ASSERT_TRUE(w.finish());
  EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes";
  // Gathered, not written piece by piece: a block is short only where a drain or the end
  // cut it.
  std::size_t end = 0;
  for (std::size_t n : blocks) {
    end += n;
    EXPECT_TRUE(n == kWriterBlock || end == drainedAt || end == want.size()) << end;
  }
}

// After the sink's first error nothing more is written, and the error comes back to the
// receiver at its next hand-over and at finish.
TEST(BlockWriter, FirstSinkErrorStopsWriting) {
  int writes = 0;
  BlockWriter w([&](const char*, std::size_t) {
    return ++writes == 2 ? Status(Err("disc plin")) : Status();
  });
  const std::string block(kWriterBlock, 'x');
  Status st;
  for (int i = 0; i < 20 && st; ++i) st = w.push(block.data(), block.size());
  Status end = w.finish();
  EXPECT_FALSE(end);
  EXPECT_EQ(end.error(), "disc plin");
  if (!st) {
    EXPECT_EQ(st.error(), "disc plin");
  }
  EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace tarnovid
