// Lists of 16- and 32-bit values written to a client of the other byte
// order.
#include <cstring>

#include "core/io.h"
#include "core/swap.h"

namespace {

// Swapped copies go out in pieces of this many bytes, so a large list needs
// no large buffer.
constexpr int kChunk = 4096;

template <typename T>
void CopySwapWrite(ClientPtr client, int size, const T* data) {
  T chunk[kChunk / sizeof(T)];
  const char* from = reinterpret_cast<const char*>(data);
  while (size > 0) {
    int bytes = size < kChunk ? size : kChunk;
    std::memcpy(chunk, from, static_cast<size_t>(bytes));
    for (size_t k = 0; k < static_cast<size_t>(bytes) / sizeof(T); k++) SwapInPlace(chunk[k]);
    if (WriteToClient(client, bytes, chunk) < 0) return;
    from += bytes;
    size -= bytes;
  }
}

}  // namespace

void Swap32Write(ClientPtr client, int size, uint32_t* data) {
  for (size_t k = 0; k < static_cast<size_t>(size) / 4; k++) SwapInPlace(data[k]);
  WriteToClient(client, size, data);
}

void CopySwap32Write(ClientPtr client, int size, const uint32_t* data) { CopySwapWrite(client, size, data); }

void CopySwap16Write(ClientPtr client, int size, const uint16_t* data) { CopySwapWrite(client, size, data); }
