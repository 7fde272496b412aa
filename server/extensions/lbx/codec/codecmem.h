// Memory for the LBX codecs. The codecs hold no server state, so they do
// not call the server's allocator themselves: the extension hands them its
// allocator once (so that the server's allocation limits and injected
// failures reach the codecs too); until then they use the C library's.
// Every allocation may fail and is checked.
#pragma once

#include <cstddef>

struct LbxCodecAllocator {
  void* (*alloc)(size_t size);  // null when no memory
  void (*free)(void* block);    // accepts null
};

// Installs the allocator (null restores the C library's). Blocks already
// handed out must be freed by the allocator that made them, so this is
// done before any codec state exists.
void LbxCodecSetAllocator(const LbxCodecAllocator* allocator);

void* LbxCodecAlloc(size_t size);
void* LbxCodecCalloc(size_t count, size_t size);  // zeroed; null on overflow
void LbxCodecFree(void* block);
