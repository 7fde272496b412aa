// Replies, the data after them, events, errors and the connection set-up on
// their way to a client of the other byte order.
#include <algorithm>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "proto/xproto.h"

namespace {

constexpr size_t Pad4(size_t n) { return (n + 3) & ~size_t{3}; }

uint16_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Writes a swapped copy of `size` bytes of Word items. The copy buffer is
// as large as the data when that much can be had, else halved until it can
// (kept a multiple of 4 so that the output layer's padding only ever follows
// the last piece), else a small buffer of our own.
template <typename Word>
void CopySwapWrite(ClientPtr client, int size, const void* data) {
  if (size <= 0) return;
  const size_t total = static_cast<size_t>(size) / sizeof(Word) * sizeof(Word);
  if (total == 0) return;
  alignas(4) uint8_t small[4];
  size_t bufsize = total;
  auto* buffer = static_cast<uint8_t*>(Xalloc(static_cast<long>(bufsize)));
  while (!buffer && bufsize > 4) {
    bufsize = (bufsize / 2) & ~size_t{3};
    if (bufsize <= 4) break;
    buffer = static_cast<uint8_t*>(Xalloc(static_cast<long>(bufsize)));
  }
  const bool allocated = buffer != nullptr;
  if (!allocated) {
    buffer = small;
    bufsize = sizeof(small);
  }
  const auto* from = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < total;) {
    const size_t chunk = std::min(bufsize, total - done);
    for (size_t i = 0; i < chunk; i += sizeof(Word)) {
      Word w;
      std::memcpy(&w, from + done + i, sizeof(Word));
      if constexpr (sizeof(Word) == 2)
        w = Swap16(w);
      else
        w = Swap32(w);
      std::memcpy(buffer + i, &w, sizeof(Word));
    }
    WriteToClient(client, static_cast<int>(chunk), buffer);
    done += chunk;
  }
  if (allocated) Xfree(buffer);
}

// The property list of a font reply (and its character metrics), inside
// `size` bytes; the counts are read while still in the server's order.
void SwapFontLists(uint8_t* reply, size_t size, bool withCharInfos) {
  if (size < sizeof(xQueryFontReply)) return;
  const size_t nProps = Read16(reply + offsetof(xQueryFontReply, nFontProps));
  uint8_t* p = reply + sizeof(xQueryFontReply);
  size_t left = size - sizeof(xQueryFontReply);
  const size_t props = std::min(nProps, left / sizeof(xFontProp));
  SwapItemsInPlace(p, props, fontPropSwap);
  if (!withCharInfos || props < nProps) return;
  p += props * sizeof(xFontProp);
  left -= props * sizeof(xFontProp);
  const size_t nInfos = Read32(reply + offsetof(xQueryFontReply, nCharInfos));
  SwapItemsInPlace(p, std::min(nInfos, left / sizeof(xCharInfo)), charInfoSwap);
}

}  // namespace

// ---- Single records -------------------------------------------------------------

void SwapCharInfo(xCharInfo* info) { SwapFieldsInPlace(reinterpret_cast<uint8_t*>(info), charInfoSwap); }
void SwapTimecoord(xTimecoord* entry) { SwapFieldsInPlace(reinterpret_cast<uint8_t*>(entry), timecoordSwap); }
void SwapRGB(xrgb* rgb) { SwapFieldsInPlace(reinterpret_cast<uint8_t*>(rgb), rgbSwap); }

// ---- Replies --------------------------------------------------------------------

void WriteReplyToClient(ClientPtr client, int size, void* reply) {
  if (client->swapped)
    ReplySwapVector[MajorOpcodeOf(client)](client, size, reply);
  else
    WriteToClient(client, size, reply);
}

void WriteSwappedDataToClient(ClientPtr client, int size, void* data) {
  if (!client->swapped) {
    WriteToClient(client, size, data);
  } else if (client->closeException) {
    // The reply before could not be swapped: nothing more in the wrong order.
  } else if (client->replySwapProc) {
    client->replySwapProc(client, size, data);
  } else {
    ErrorF("client %d: reply data cannot be byte-swapped; closing the client\n", client->index);
    MarkClientException(client);
  }
}

// A reply that this server cannot swap: the client is closed rather than
// sent bytes in the wrong order.
void ReplyNotSwappd(ClientPtr client, int, void*) {
  ErrorF("client %d: a reply to request %d cannot be byte-swapped; closing the client\n", client->index,
         MajorOpcodeOf(client));
  MarkClientException(client);
}

void SwapReplyByRow(ClientPtr client, int size, void* reply) {
  const RequestRow* row = RowOfRequest(client);
  if (!row || !row->reply.described()) return ReplyNotSwappd(client, size, reply);
  if (size > 0) SwapReplyInPlace(static_cast<uint8_t*>(reply), static_cast<size_t>(size), row->reply);
  WriteToClient(client, size, reply);
}

void SwapQueryFontLists(uint8_t* reply, size_t size) { SwapFontLists(reply, size, true); }
void SwapListFontsWithInfoLists(uint8_t* reply, size_t size) { SwapFontLists(reply, size, false); }

void SwapFont(xQueryFontReply* reply, bool withCharInfos) {
  const size_t size = sizeof(xQueryFontReply) + size_t{reply->nFontProps} * sizeof(xFontProp) +
                      (withCharInfos ? size_t{reply->nCharInfos} * sizeof(xCharInfo) : 0);
  SwapReplyInPlace(reinterpret_cast<uint8_t*>(reply), size,
                   coreReplySwaps[withCharInfos ? X_QueryFont : X_ListFontsWithInfo]);
}

// ---- Data after a reply ------------------------------------------------------------

void Swap32Write(ClientPtr client, int size, void* data) {
  if (size <= 0) return;
  SwapLongs(static_cast<uint32_t*>(data), static_cast<unsigned long>(size) / 4);
  WriteToClient(client, size & ~3, data);
}

void CopySwap32Write(ClientPtr client, int size, void* data) { CopySwapWrite<uint32_t>(client, size, data); }
void CopySwap16Write(ClientPtr client, int size, void* data) { CopySwapWrite<uint16_t>(client, size, data); }
void CopySwap32Write(ClientPtr client, int size, const void* data) { CopySwapWrite<uint32_t>(client, size, data); }
void CopySwap16Write(ClientPtr client, int size, const void* data) { CopySwapWrite<uint16_t>(client, size, data); }

void SwapTimeCoordWrite(ClientPtr client, int size, void* data) {
  if (size <= 0) return;
  SwapItemsInPlace(static_cast<uint8_t*>(data), static_cast<size_t>(size) / sizeof(xTimecoord), timecoordSwap);
  WriteToClient(client, size, data);
}

void SQColorsExtend(ClientPtr client, int size, void* data) {
  if (size <= 0) return;
  SwapItemsInPlace(static_cast<uint8_t*>(data), static_cast<size_t>(size) / sizeof(xrgb), rgbSwap);
  WriteToClient(client, size, data);
}

void SLHostsExtend(ClientPtr client, int size, void* data) {
  if (size <= 0) return;
  auto* p = static_cast<uint8_t*>(data);
  const size_t total = static_cast<size_t>(size);
  // Each entry: family, pad, 16-bit address length, the address padded to 4.
  for (size_t at = 0; at + sizeof(xHostEntry) <= total;) {
    const size_t length = Read16(p + at + offsetof(xHostEntry, length));
    SwapFieldsInPlace(p + at, hostEntrySwap);
    at += sizeof(xHostEntry) + Pad4(length);
  }
  WriteToClient(client, size, data);
}

// ---- Events ------------------------------------------------------------------------

void NotImplemented(xEvent* from, xEvent* to) {
  // WriteEventsToClient and SendEvent look for this entry and refuse before
  // calling it; an event that arrives anyway goes out as zeros rather than
  // unswapped.
  ErrorF("an event of type %d cannot be byte-swapped\n", from->u.u.type & 0x7F);
  std::memset(to, 0, sizeof(xEvent));
}

void SetErrorType(uint8_t* event) { event[0] = X_Error; }

void SwapClientMessageData(uint8_t* event) {
  uint8_t* data = event + offsetof(xEvent, u.clientMessage.data);
  const uint8_t format = event[offsetof(xEvent, u.u.detail)];
  if (format == 16)
    for (int i = 0; i < 10; i++) SwapField16(data + 2 * i);
  else if (format == 32)
    for (int i = 0; i < 5; i++) SwapField32(data + 4 * i);
}

// ---- Connection set-up ---------------------------------------------------------------

void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to) {
  std::memmove(to, from, sizeof(xConnSetupPrefix));
  SwapFieldsInPlace(reinterpret_cast<uint8_t*>(to), connSetupPrefixSwap);
}

void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix* prefix) {
  xConnSetupPrefix swapped;
  SwapConnSetupPrefix(prefix, &swapped);
  WriteToClient(client, sizeof(swapped), &swapped);
}

void SwapConnSetupInfo(const char* from, char* to) {
  const auto* in = reinterpret_cast<const uint8_t*>(from);
  auto* out = reinterpret_cast<uint8_t*>(to);
  // Copies one record (its counts still readable in the source) and swaps
  // the copy.
  auto record = [&](const SwapLayout& layout) {
    std::memcpy(out, in, layout.size);
    SwapFieldsInPlace(out, layout);
    in += layout.size;
    out += layout.size;
  };
  const auto* setup = reinterpret_cast<const xConnSetup*>(in);
  const int numRoots = setup->numRoots;
  // The vendor string and the pixmap formats hold only bytes.
  const size_t bytes = Pad4(setup->nbytesVendor) + size_t{setup->numFormats} * sizeof(xPixmapFormat);
  record(connSetupSwap);
  std::memcpy(out, in, bytes);
  in += bytes;
  out += bytes;
  for (int i = 0; i < numRoots; i++) {
    const int nDepths = reinterpret_cast<const xWindowRoot*>(in)->nDepths;
    record(windowRootSwap);
    for (int d = 0; d < nDepths; d++) {
      const int nVisuals = reinterpret_cast<const xDepth*>(in)->nVisuals;
      record(depthSwap);
      for (int v = 0; v < nVisuals; v++) record(visualTypeSwap);
    }
  }
}

void WriteSConnectionInfo(ClientPtr client, unsigned long size, const char* block) {
  auto* copy = static_cast<char*>(Xalloc(static_cast<long>(size)));
  if (!copy) {
    MarkClientException(client);
    return;
  }
  SwapConnSetupInfo(block, copy);
  WriteToClient(client, static_cast<int>(size), copy);
  Xfree(copy);
}
