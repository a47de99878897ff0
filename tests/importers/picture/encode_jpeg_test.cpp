#include "importers/picture/encode_jpeg.h"

#include <turbojpeg.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "importers/picture/decode_picture.h"
#include "importers/picture/picture_fixtures.h"

namespace tr {
namespace {

Image Gradient(int width, int height) {
  Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.rgb.push_back(static_cast<std::uint8_t>(x * 255 / width));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 255 / height));
      image.rgb.push_back(128);
    }
  }
  return image;
}

TEST(EncodeJpegTest, WritesA420JpegThatReadsBackClose) {
  Image image = Gradient(48, 32);
  Result<std::string> jpeg = EncodeJpeg(image);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().text();

  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = -1, colorspace = -1;
  ASSERT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg->data()),
                                jpeg->size(), &width, &height, &subsampling, &colorspace),
            0);
  tjDestroy(handle);
  EXPECT_EQ(subsampling, TJSAMP_420);
  EXPECT_EQ(colorspace, TJCS_YCbCr);

  Result<Image> back = DecodePicture(*jpeg);
  ASSERT_TRUE(back.ok()) << back.error().text();
  ASSERT_EQ(back->width, 48);
  ASSERT_EQ(back->height, 32);
  int worst = 0;
  for (std::size_t i = 0; i < image.rgb.size(); ++i) {
    worst = std::max(worst, std::abs(image.rgb[i] - back->rgb[i]));
  }
  EXPECT_LE(worst, 12);
}

TEST(EncodeJpegTest, QualityIsUsedAndClamped) {
  const std::vector<std::uint8_t> bytes = test::Noise(64 * 64 * 3);
  Image noise{64, 64, Pixels(bytes.begin(), bytes.end())};
  auto size_at = [&](int quality) {
    Result<std::string> jpeg = EncodeJpeg(noise, quality);
    EXPECT_TRUE(jpeg.ok()) << quality;
    return jpeg.ok() ? jpeg->size() : 0;
  };
  EXPECT_GT(size_at(90), size_at(20));
  EXPECT_EQ(size_at(500), size_at(100));
  EXPECT_EQ(size_at(-3), size_at(1));
}

TEST(EncodeJpegTest, RefusesPicturesItCannotWrite) {
  struct {
    const char* name;
    Image image;
  } cases[] = {
      {"empty", Image{}},
      {"pixels missing", Image{2, 2, Pixels(5)}},
      {"too wide for jpeg", Image{70000, 1, Pixels(70000 * 3)}},
  };
  for (const auto& c : cases) {
    Result<std::string> got = EncodeJpeg(c.image);
    EXPECT_FALSE(got.ok()) << c.name;
  }
}

}  // namespace
}  // namespace tr
