#include "util/spare_buffers.h"

#include <mutex>
#include <utility>
#include <vector>

namespace tr {
namespace {

struct SparePool {
  std::mutex mutex;
  std::vector<std::string> kept;
  size_t bytes = 0;
};

SparePool& Pool() {
  static SparePool* pool = new SparePool;  // never destroyed: answers may end during exit
  return *pool;
}

}  // namespace

std::string TakeSpareBuffer(size_t room) {
  SparePool& pool = Pool();
  {
    std::lock_guard lock(pool.mutex);
    for (size_t i = pool.kept.size(); i-- > 0;) {
      if (pool.kept[i].capacity() < room) continue;
      std::string text = std::move(pool.kept[i]);
      if (i + 1 != pool.kept.size()) pool.kept[i] = std::move(pool.kept.back());
      pool.kept.pop_back();
      pool.bytes -= text.capacity();
      return text;
    }
  }
  std::string text;
  text.reserve(room);
  return text;
}

void GiveSpareBuffer(std::string&& text) {
  std::string taken = std::move(text);
  text.clear();
  const size_t room = taken.capacity();
  if (room < kMinSpareRoom) return;
  taken.clear();
  SparePool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  if (pool.bytes + room > kMaxSpareBytes) return;  // `taken` is freed after the lock is let go
  pool.bytes += room;
  pool.kept.push_back(std::move(taken));
}

size_t SpareBufferBytes() {
  SparePool& pool = Pool();
  std::lock_guard lock(pool.mutex);
  return pool.bytes;
}

}  // namespace tr
