// Spare buffers: the memory of large texts kept between requests for the next one.
//
// A list answer of tens of megabytes is written into pieces of about a megabyte. Freshly
// allocated, every page of every piece is faulted in and zeroed by the kernel on first touch,
// which on a virtual machine costs more than writing the JSON itself; glibc hands such blocks
// back to the kernel when they are freed, so each answer would pay again. The pieces are taken
// from here and given back once the answer has been sent, so the next long answer writes into
// memory that is already mapped. At most kMaxSpareBytes are kept; beyond that, given buffers are
// freed.
//
// Thread-safe: answers are written on worker threads and sent from the I/O threads.
#pragma once

#include <cstddef>
#include <string>

namespace tr {

// Buffers with less room than this are not worth keeping (malloc reuses small blocks itself).
inline constexpr size_t kMinSpareRoom = size_t{256} << 10;
// The most memory kept for reuse, in room of the kept buffers.
inline constexpr size_t kMaxSpareBytes = size_t{64} << 20;

// An empty text with room for at least `room` bytes: a kept one when one is large enough, else
// a new one.
std::string TakeSpareBuffer(size_t room);

// Keeps the memory of `text` for a later TakeSpareBuffer when its room is at least kMinSpareRoom
// and the kept buffers stay within kMaxSpareBytes; frees it otherwise. `text` is left empty.
void GiveSpareBuffer(std::string&& text);

// The room of the buffers kept now (for tests and the process's figures).
size_t SpareBufferBytes();

}  // namespace tr
