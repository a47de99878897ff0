// Spare buffers: a large text given back is the one taken next, and the kept memory is bounded.
#include "util/spare_buffers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tr {
namespace {

TEST(SpareBuffersTest, TheNextTakerWritesIntoTheMemoryGivenBack) {
  std::string text = TakeSpareBuffer(kMinSpareRoom);
  ASSERT_GE(text.capacity(), kMinSpareRoom);
  text.assign(1000, 'x');
  const char* memory = text.data();
  const size_t kept = SpareBufferBytes();
  GiveSpareBuffer(std::move(text));
  EXPECT_TRUE(text.empty());
  EXPECT_GT(SpareBufferBytes(), kept);

  std::string again = TakeSpareBuffer(kMinSpareRoom);
  EXPECT_EQ(again.data(), memory);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(SpareBufferBytes(), kept);

  // A buffer with less room than asked for is not handed out; small ones are not kept.
  GiveSpareBuffer(std::move(again));
  std::string larger = TakeSpareBuffer(4 * kMinSpareRoom);
  EXPECT_NE(larger.data(), memory);
  EXPECT_GE(larger.capacity(), 4 * kMinSpareRoom);
  std::string small(100, 'y');
  const size_t before_small = SpareBufferBytes();
  GiveSpareBuffer(std::move(small));
  EXPECT_EQ(SpareBufferBytes(), before_small);
}

TEST(SpareBuffersTest, KeepsNoMoreThanItsBound) {
  std::vector<std::string> many;
  for (size_t room = 0; room <= kMaxSpareBytes + 8 * kMinSpareRoom; room += 4 * kMinSpareRoom) {
    many.push_back(TakeSpareBuffer(4 * kMinSpareRoom));
  }
  for (std::string& text : many) GiveSpareBuffer(std::move(text));
  EXPECT_LE(SpareBufferBytes(), kMaxSpareBytes);
  EXPECT_GT(SpareBufferBytes(), kMaxSpareBytes - 8 * kMinSpareRoom);
  // Leave the pool empty for whatever runs next in this process.
  while (SpareBufferBytes() > 0) TakeSpareBuffer(0);
}

}  // namespace
}  // namespace tr
