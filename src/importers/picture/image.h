// Image: a decoded picture as 8-bit RGB pixels, row by row without padding, and the size limits
// that every decoder checks before it allocates pixel memory.
//
// A plain value; copying copies the pixels. Pixel memory is not zeroed when a decoder sizes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace tr {

namespace picture_internal {

// The pixel memory a thread freed last, kept for its next picture (up to kMaxKeptBytes): a run
// of pictures then writes into pages already mapped instead of faulting in megabytes of fresh,
// zeroed ones for each. Freed when the thread ends.
struct SparePixels {
  static constexpr std::size_t kMaxKeptBytes = std::size_t{16} << 20;
  void* block = nullptr;
  std::size_t bytes = 0;
  SparePixels() = default;
  SparePixels(const SparePixels&) = delete;
  SparePixels& operator=(const SparePixels&) = delete;
  ~SparePixels() { ::operator delete(block); }
};
inline thread_local SparePixels spare_pixels;

}  // namespace picture_internal

// The allocator of pixel memory: it leaves new pixels uninitialised (a decoder writes every
// byte next, so zeroing them first would only cost time) and reuses the thread's spare block.
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}

  T* allocate(std::size_t n) {
    picture_internal::SparePixels& spare = picture_internal::spare_pixels;
    const std::size_t bytes = n * sizeof(T);
    if (spare.block != nullptr && spare.bytes >= bytes) {
      spare.bytes = 0;
      return static_cast<T*>(std::exchange(spare.block, nullptr));
    }
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    picture_internal::SparePixels& spare = picture_internal::spare_pixels;
    const std::size_t bytes = n * sizeof(T);
    if (bytes > picture_internal::SparePixels::kMaxKeptBytes || bytes <= spare.bytes) {
      ::operator delete(p);
      return;
    }
    ::operator delete(spare.block);
    spare.block = p;
    spare.bytes = bytes;
  }
  // Value-initialisation ("resize(n)") leaves the bytes as they are.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

using Pixels = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

struct Image {
  int width = 0;
  int height = 0;
  // width * height * 3 bytes: red, green, blue of each pixel, top row first.
  Pixels rgb;
};

// Pictures above this many pixels are refused (a decoded 50-megapixel picture is 150 MB).
inline constexpr long long kMaxPicturePixels = 50'000'000;
// Longest side accepted; it is also the most a JPEG file can hold.
inline constexpr long long kMaxPictureSide = 65'535;

}  // namespace tr
