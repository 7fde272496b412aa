#include "extensions/lbx/codec/codecmem.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const LbxCodecAllocator systemAllocator = {std::malloc, std::free};
const LbxCodecAllocator* current = &systemAllocator;

}  // namespace

void LbxCodecSetAllocator(const LbxCodecAllocator* allocator) {
  current = allocator ? allocator : &systemAllocator;
}

void* LbxCodecAlloc(size_t size) { return size ? current->alloc(size) : nullptr; }

void* LbxCodecCalloc(size_t count, size_t size) {
  if (count == 0 || size == 0 || count > std::numeric_limits<size_t>::max() / size) return nullptr;
  void* block = LbxCodecAlloc(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void LbxCodecFree(void* block) {
  if (block) current->free(block);
}
