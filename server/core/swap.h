// Byte swapping for clients of the other byte order: requests are swapped
// in place before their handler runs; replies, events and the connection
// set-up are swapped on their way out.
#pragma once

#include <bit>
#include <cstdint>

#include "core/client.h"

struct xEvent;
struct xConnClientPrefix;

inline constexpr bool ServerIsLSBFirst = std::endian::native == std::endian::little;

constexpr uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
constexpr int16_t Swap16(int16_t v) { return static_cast<int16_t>(Swap16(static_cast<uint16_t>(v))); }
constexpr int32_t Swap32(int32_t v) { return static_cast<int32_t>(Swap32(static_cast<uint32_t>(v))); }

// In-place swaps of a field.
template <typename T>
inline void SwapInPlace(T& field) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  if constexpr (sizeof(T) == 2)
    field = static_cast<T>(Swap16(static_cast<uint16_t>(field)));
  else
    field = static_cast<T>(Swap32(static_cast<uint32_t>(field)));
}

// The four 16-bit fields of the client's connection prefix.
void SwapConnClientPrefix(xConnClientPrefix* prefix);

// ---- Requests --------------------------------------------------------------
// A request whose only field is its length; calls the handler of its own
// major opcode.
int SProcSimpleReq(ClientPtr client);
int SProcNoOperation(ClientPtr client);
int SProcQueryBestSize(ClientPtr client);
int SProcResourceReq(ClientPtr client);
int SProcCreateGC(ClientPtr client);
int SProcQueryExtension(ClientPtr client);

// ---- Replies and events --------------------------------------------------
// Writes a reply: through the reply swapper of the current request for a
// swapped client, as it stands otherwise.
void WriteReplyToClient(ClientPtr client, int size, void* reply);
void SGenericReply(ClientPtr client, int size, void* reply);
void SGetInputFocusReply(ClientPtr client, int size, void* reply);
void SQueryBestSizeReply(ClientPtr client, int size, void* reply);
void SListExtensionsReply(ClientPtr client, int size, void* reply);
void SErrorEvent(xEvent* from, xEvent* to);

// ---- Reply data ------------------------------------------------------------
// Lists written to a client of the other byte order. size is in bytes.
// Swap32Write swaps the caller's array in place; the CopySwap forms leave it
// as it is and write swapped copies.
void Swap32Write(ClientPtr client, int size, uint32_t* data);
void CopySwap32Write(ClientPtr client, int size, const uint32_t* data);
void CopySwap16Write(ClientPtr client, int size, const uint16_t* data);
