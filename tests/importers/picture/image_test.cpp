// Pixel memory: a thread's next picture writes into the block its last one freed; blocks too
// large to keep are freed.
#include "importers/picture/image.h"

#include <gtest/gtest.h>

namespace tr {
namespace {

TEST(PixelsTest, TheNextPictureReusesTheLastOnesMemory) {
  const void* first = nullptr;
  {
    Pixels pixels(800 * 800 * 3);
    first = pixels.data();
  }
  Pixels same_size(800 * 800 * 3);
  EXPECT_EQ(same_size.data(), first);

  // A smaller picture takes the kept block too; a larger one needs memory of its own.
  const void* second = same_size.data();
  same_size = Pixels();
  Pixels smaller(10 * 10 * 3, 7);  // values given are written
  EXPECT_EQ(smaller.data(), second);
  EXPECT_EQ(smaller[299], 7);
  smaller = Pixels();
  Pixels larger(2000 * 2000 * 3);
  EXPECT_NE(larger.data(), second);
}

TEST(PixelsTest, HugeBlocksAreNotKept) {
  const void* huge = nullptr;
  {
    Pixels pixels(picture_internal::SparePixels::kMaxKeptBytes + 1);
    huge = pixels.data();
  }
  EXPECT_NE(picture_internal::spare_pixels.block, huge);
}

}  // namespace
}  // namespace tr
