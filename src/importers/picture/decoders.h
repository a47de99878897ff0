// The format decoders behind DecodePicture and the helpers they share. Internal to the picture
// module; each decoder expects data whose magic bytes already matched its format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "importers/picture/image.h"
#include "util/result.h"

namespace tr::picture_internal {

Result<Image> DecodeJpeg(std::string_view bytes);
Result<Image> DecodePng(std::string_view bytes);
Result<Image> DecodeGif(std::string_view bytes);

// Refuses a picture whose sides are not positive, a side over kMaxPictureSide or a pixel count
// over kMaxPicturePixels. `format` prefixes the message ("png: picture of 30000x30000 ...").
Status CheckPictureSize(const char* format, long long width, long long height);

// Turns `pixels` values of four bytes each into three bytes each, in place, with `to_rgb` giving
// the three bytes of one value; the vector is shortened to pixels * 3 bytes.
template <typename F>
void Shrink4To3(Pixels& data, std::size_t pixels, F to_rgb) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = &data[i * 4];
    std::uint8_t out[3];
    to_rgb(in, out);
    data[i * 3] = out[0];
    data[i * 3 + 1] = out[1];
    data[i * 3 + 2] = out[2];
  }
  data.resize(pixels * 3);
}

// v scaled by w / 255 with 16-bit intermediate values (the usual alpha premultiplication):
// Scale(v, 255) == v, Scale(v, 0) == 0.
inline std::uint8_t Scale(std::uint32_t v, std::uint32_t w) {
  return static_cast<std::uint8_t>(((v * 0x101) * (w * 0x101) / 0xffff) >> 8);
}

}  // namespace tr::picture_internal
