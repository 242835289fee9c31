#pragma once
// What the heap hands back to the kernel: blocks of 64 KB, as a software
// rasteriser takes its per-frame scene blocks, are taken at the top of the
// heap, written and freed, and the heap's system memory is read before and
// after the frees.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Bytes of the heap given back to the kernel once `bytes` of blocks were
// freed (0 when all of it stayed).
inline long long heap_given_back_after_freeing(size_t bytes) {
  constexpr size_t BLOCK = 64 * 1024;
  std::vector<void*> blocks;
  blocks.reserve(bytes / BLOCK);
  for (size_t i = 0; i < bytes / BLOCK; i++) {
    void* b = std::malloc(BLOCK);
    if (!b) break;
    std::memset(b, 1, BLOCK);
    blocks.push_back(b);
  }
  const long long before = static_cast<long long>(mallinfo2().arena);
  for (void* b : blocks) std::free(b);
  return before - static_cast<long long>(mallinfo2().arena);
}
