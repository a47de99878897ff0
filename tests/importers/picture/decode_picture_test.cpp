#include "importers/picture/decode_picture.h"

#include <zlib.h>

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "importers/picture/picture_fixtures.h"
#include "support/library_text.h"

namespace tr {
namespace {

using test::GifFrame;
using test::MakeGif;
using test::MakeJpeg;
using test::MakePng;
using test::Noise;
using test::Rgb;
using tr::testing::IsLibraryText;

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

Rgb PixelAt(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

std::vector<std::uint8_t> Repeat(std::vector<std::uint8_t> pixel, int times) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

std::string CutShort(const std::string& file) {
  return file.substr(0, file.size() * 6 / 10);
}

// A PNG whose header announces width x height, with a token IDAT: nothing behind it is real.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  auto chunk = [](const std::string& type, const std::string& data) {
    auto be32 = [](std::uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string body = type + data;
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
  };
  std::string ihdr = {char(width >> 24),
                      char(width >> 16),
                      char(width >> 8),
                      char(width),
                      char(height >> 24),
                      char(height >> 16),
                      char(height >> 8),
                      char(height),
                      8,
                      2,
                      0,
                      0,
                      0};
  std::string zeros(16, '\0');
  std::string idat(64, '\0');
  uLongf idat_size = idat.size();
  compress(reinterpret_cast<Bytef*>(idat.data()), &idat_size,
           reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  idat.resize(idat_size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

// A real 8x8 JPEG whose frame header is changed to announce width x height.
std::string JpegHeaderSaying(int width, int height) {
  std::string jpeg = MakeJpeg(8, 8, TJPF_RGB, Noise(8 * 8 * 3));
  std::size_t sof = jpeg.find("\xff\xc0");
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = char(height >> 8);
  jpeg[sof + 6] = char(height);
  jpeg[sof + 7] = char(width >> 8);
  jpeg[sof + 8] = char(width);
  return jpeg;
}

// A progressive 16x16 JPEG whose last scan is repeated `extra` more times.
std::string JpegWithRepeatedScans(int extra) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> pixels = Noise(16 * 16 * 3);
  EXPECT_EQ(tjCompress2(handle, pixels.data(), 16, 0, 16, TJPF_RGB, &buffer, &size, TJSAMP_420, 90,
                        TJFLAG_PROGRESSIVE),
            0);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  tjDestroy(handle);
  std::size_t last_scan = jpeg.rfind("\xff\xda");
  std::size_t end = jpeg.rfind("\xff\xd9");
  std::string scan = jpeg.substr(last_scan, end - last_scan);
  std::string out = jpeg.substr(0, end);
  for (int i = 0; i < extra; ++i) out += scan;
  return out + "\xff\xd9";
}

struct PixelCheck {
  int x, y;
  Rgb rgb;
};

struct DecodeCase {
  std::string name;
  std::string file;
  int width, height;
  int tolerance;  // lossy formats come back close, not exact
  std::vector<PixelCheck> pixels;
};

TEST(DecodePictureTest, ReadsEachFormatByContent) {
  std::vector<Rgb> ten_reds;
  std::vector<std::uint8_t> rows;
  std::vector<PixelCheck> interlaced_rows;
  for (int y = 0; y < 10; ++y) {
    ten_reds.push_back({static_cast<std::uint8_t>(25 * y), 0, 0});
    rows.push_back(static_cast<std::uint8_t>(y));
    interlaced_rows.push_back({0, y, ten_reds.back()});
  }
  std::vector<DecodeCase> cases = {
      {"png with alpha",
       MakePng(2, 2, 4, {255, 0, 0, 255, 10, 200, 30, 0, 255, 255, 255, 128, 0, 0, 255, 255}),
       2,
       2,
       0,
       {{0, 0, kRed}, {1, 0, kBlack}, {0, 1, {128, 128, 128}}, {1, 1, kBlue}}},
      {"png gray",
       MakePng(3, 1, 1, {0, 100, 255}),
       3,
       1,
       0,
       {{0, 0, kBlack}, {1, 0, {100, 100, 100}}, {2, 0, {255, 255, 255}}}},
      {"gif uses its first frame only",
       MakeGif(2, 1, {kRed, kGreen, kBlue},
               {{.width = 2, .height = 1, .indices = {0, 1}, .transparent = 1},
                {.width = 2, .height = 1, .indices = {2, 2}}}),
       2,
       1,
       0,
       {{0, 0, kRed}, {1, 0, kBlack}}},
      {"gif frame placed on the screen",
       MakeGif(4, 3, {kRed, kGreen},
               {{.left = 1, .top = 1, .width = 2, .height = 1, .indices = {0, 1}}}),
       4,
       3,
       0,
       {{0, 0, kBlack}, {1, 1, kRed}, {2, 1, kGreen}, {3, 1, kBlack}, {1, 2, kBlack}}},
      {"gif interlaced",
       MakeGif(1, 10, ten_reds, {{.width = 1, .height = 10, .indices = rows, .interlace = true}}),
       1, 10, 0, interlaced_rows},
      {"jpeg rgb",
       test::SolidJpeg(16, 16, {200, 100, 50}),
       16,
       16,
       4,
       {{0, 0, {200, 100, 50}}, {15, 15, {200, 100, 50}}}},
      {"jpeg gray",
       MakeJpeg(8, 8, TJPF_GRAY, std::vector<std::uint8_t>(64, 100), TJSAMP_GRAY),
       8,
       8,
       2,
       {{3, 3, {100, 100, 100}}}},
      // Adobe CMYK stores inverted inks: 255 is no ink. Magenta ink only, then half black ink.
      {"jpeg cmyk",
       MakeJpeg(16, 16, TJPF_CMYK, Repeat({255, 0, 255, 255}, 256), TJSAMP_444),
       16,
       16,
       4,
       {{5, 5, {255, 0, 255}}}},
      {"jpeg cmyk with black",
       MakeJpeg(16, 16, TJPF_CMYK, Repeat({255, 255, 255, 128}, 256), TJSAMP_444),
       16,
       16,
       4,
       {{5, 5, {128, 128, 128}}}},
  };
  for (const DecodeCase& c : cases) {
    Result<Image> got = DecodePicture(c.file);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().text();
    ASSERT_EQ(got->width, c.width) << c.name;
    ASSERT_EQ(got->height, c.height) << c.name;
    ASSERT_EQ(got->rgb.size(), std::size_t(c.width * c.height * 3)) << c.name;
    for (const PixelCheck& p : c.pixels) {
      Rgb seen = PixelAt(*got, p.x, p.y);
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(std::abs(seen[k] - p.rgb[k]), c.tolerance)
            << c.name << " pixel " << p.x << "," << p.y << " channel " << k;
      }
    }
  }
}

TEST(DecodePictureTest, RefusesBrokenUnknownAndOversizedFiles) {
  std::vector<std::uint8_t> gif_noise = Noise(64 * 64);
  for (auto& b : gif_noise) b %= 4;
  // giflib writes no file without some color table, so this one is made by hand: 1x1, no table.
  const std::string gif_without_colors(
      "GIF89a\x01\x00\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x44\x01\x00\x3b",
      30);
  auto too_large = [](const char* format, long long width, long long height) {
    return fmt::format("{}: picture of {}x{} pixels is larger than the limit of {} pixels", format,
                       width, height, kMaxPicturePixels);
  };
  struct {
    std::string name;
    std::string file;
    std::string error;  // the decoder's words as "{lib}" (support/library_text.h)
  } cases[] = {
      {"empty", "", "image: unknown format"},
      {"bmp", "BM6\0\0\0\0\0\0\0", "image: unknown format"},
      {"html", "<html><body>not found</body></html>", "image: unknown format"},
      {"jpeg magic alone", "\xff\xd8", "jpeg: {lib}"},
      {"png signature alone", "\x89PNG\r\n\x1a\n", "png: {lib}"},
      {"truncated png", CutShort(MakePng(64, 64, 4, Noise(64 * 64 * 4))), "png: {lib}"},
      {"truncated gif",
       CutShort(MakeGif(64, 64, {kRed, kGreen, kBlue, kBlack},
                        {{.width = 64, .height = 64, .indices = gif_noise}})),
       "gif: {lib}"},
      {"truncated jpeg", CutShort(MakeJpeg(64, 64, TJPF_RGB, Noise(64 * 64 * 3))), "jpeg: {lib}"},
      {"gif without colors", gif_without_colors, "gif: no color table"},
      {"huge png", PngHeaderOnly(30000, 30000), too_large("png", 30000, 30000)},
      {"huge gif screen",
       MakeGif(30000, 30000, {kRed, kGreen}, {{.width = 1, .height = 1, .indices = {0}}}),
       too_large("gif", 30000, 30000)},
      {"gif frame far beyond its screen",
       MakeGif(1, 1, {kRed, kGreen},
               {{.left = 65000,
                 .width = 1000,
                 .height = 1,
                 .indices = std::vector<std::uint8_t>(1000)}}),
       too_large("gif", 66000, 1)},
      {"huge jpeg", JpegHeaderSaying(30000, 30000), too_large("jpeg", 30000, 30000)},
      {"jpeg of too many scans", JpegWithRepeatedScans(600), "jpeg: more than 500 scans"},
      {"jpeg of width zero", JpegHeaderSaying(0, 8), "jpeg: {lib}"},
  };
  for (const auto& c : cases) {
    Result<Image> got = DecodePicture(c.file);
    ASSERT_FALSE(got.ok()) << c.name << " decoded as " << got->width << "x" << got->height;
    EXPECT_THAT(got.error().text(), IsLibraryText(c.error)) << c.name;
  }
}

}  // namespace
}  // namespace tr
