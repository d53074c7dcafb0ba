/*
 * Reserves the capacity and, from 4 MiB up, advises the kernel on the unused whole pages; contents
 * and size stay as they were.
 */
#include "platform/bytes.h"

#include <sys/mman.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {
namespace {

constexpr std::size_t kLarge = 4u << 20;
constexpr std::uintptr_t kPage = 4096;

}  // namespace

void reserveBytes(Bytes& bytes, std::size_t capacity) {
  if (capacity <= bytes.capacity()) return;
  bytes.reserve(capacity);
  if (capacity < kLarge) return;
  // The whole pages inside the buffer's unused part.
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
  const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.capacity());
  // madvise needs a page-aligned start, so begin rounds up and end down: 0x1010 to 0x5010 gives
  // 0x2000 to 0x5000. Bytes in use are left out.
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = end & ~(kPage - 1);
  if (last <= first) return;
  void* start = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
  (void)::madvise(start, length, MADV_HUGEPAGE);
  (void)::madvise(start, length, MADV_POPULATE_WRITE);
}

}  // namespace platform
