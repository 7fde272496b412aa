// Byte swapping for clients of the other byte order: requests are swapped
// in place before their handler runs; replies, events, errors and the
// connection set-up are swapped on their way out; data that must stay intact
// (property data, keyboard maps) go out through swapping copies.
//
// Every swapper here is one instance of a generic routine over the
// descriptions in proto/swaptables.h. A request, reply or event added later
// needs only its line there and its row in the request table; an extension
// describes its own records the same way, in its rows (dix/extension.h).
#pragma once

#include <bit>
#include <cstdint>
#include <new>
#include <type_traits>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "os/output.h"
#include "dix/request.h"
#include "proto/swaplayout.h"
#include "proto/swaptables.h"
#include "proto/xproto.h"

inline constexpr bool ServerIsLSBFirst = std::endian::native == std::endian::little;

// Swaps the client's current request in place as `d` describes: the length
// field first, always; then the length check (BadLength leaves the rest as
// it came); then the fixed fields, the list and the fixup. Nothing past the
// request's length is read or written.
inline int SwapRequestInPlace(ClientPtr client, const RequestSwap& d) {
  uint8_t* req = client->requestBuffer;
  SwapField16(req + 2);
  const uint32_t units = client->requestLength;
  if (d.length == LengthRule::Exact && units != d.units) return BadLength;
  if (d.length == LengthRule::AtLeast && units < d.units) return BadLength;
  SwapFieldsInPlace(req, d.fields);
  const uint64_t bytes = uint64_t{units} << 2;
  if (d.list != ListRule::None && bytes > d.listStart) {
    uint8_t* list = req + d.listStart;
    const uint64_t rest = bytes - d.listStart;
    switch (d.list) {
      case ListRule::Card16:
        SwapShorts(reinterpret_cast<uint16_t*>(list), rest / 2);
        break;
      case ListRule::Card32:
        SwapLongs(reinterpret_cast<uint32_t*>(list), rest / 4);
        break;
      case ListRule::ByFormat:
        if (req[d.formatByte] == 16)
          SwapShorts(reinterpret_cast<uint16_t*>(list), rest / 2);
        else if (req[d.formatByte] == 32)
          SwapLongs(reinterpret_cast<uint32_t*>(list), rest / 4);
        break;
      case ListRule::Items:
        SwapItemsInPlace(list, rest / d.item.size, d.item);
        break;
      case ListRule::None:
        break;
    }
  }
  return d.fixup ? d.fixup(client) : Success;
}

// ---- Single records ----------------------------------------------------------

// The four 16-bit fields of the client's connection prefix.
void SwapConnClientPrefix(xConnClientPrefix* prefix);
// The pixel and the three colour values of a StoreColors item.
void SwapColorItem(xColorItem* item);
void SwapCharInfo(xCharInfo* info);
void SwapTimecoord(xTimecoord* entry);
void SwapRGB(xrgb* rgb);

// ---- Requests ------------------------------------------------------------------
// Each swapper swaps the client's current request in place (the length
// first, then the length check: BadLength leaves the rest unswapped) and
// runs the normal handler.

// The swapper of one core request, as coreRequestSwaps describes it.
template <uint8_t Opcode>
int SProcCoreRequest(ClientPtr client) {
  static_assert(coreRequestSwaps[Opcode].described(), "no such core request");
  const int rc = SwapRequestInPlace(client, coreRequestSwaps[Opcode]);
  return rc != Success ? rc : ProcVector[Opcode](client);
}

// The swapper of a core opcode (null where there is no core request): what
// SwappedProcVector holds for every core request.
ProcFunc CoreRequestSwapper(int opcode);


// ---- Replies --------------------------------------------------------------------

// Writes a reply: through ReplySwapVector[the current request's major
// opcode] for a swapped client, as it stands otherwise. For the core and for
// every extension registered with a request table that entry is
// SwapReplyByRow, which swaps the reply as the request's own row says.
void WriteReplyToClient(ClientPtr client, int size, void* reply);
// Writes a whole reply record and answers what its handler returns.
template <typename Reply>
int SendReply(ClientPtr client, Reply& reply) {
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}
// Writes a reply of type Reply that fill(Reply&) sets up from a zeroed
// record: built straight in the client's output when ClaimReplyRoom allows,
// else aside and written by WriteReplyToClient.
template <typename Reply, typename Fill>
void WriteReplyBuiltBy(ClientPtr client, Fill&& fill) {
  static_assert(sizeof(Reply) % 4 == 0 && std::is_trivially_copyable_v<Reply>);
  if (uint8_t* room = ClaimReplyRoom(client, sizeof(Reply), alignof(Reply))) {
    fill(*new (room) Reply{});
    return;
  }
  Reply reply{};
  fill(reply);
  WriteReplyToClient(client, sizeof(reply), &reply);
}
// Swaps a reply in place by the row of the request it answers
// (RowOfRequest) and writes it; a request whose row has no reply (or that
// has no row) closes the client like ReplyNotSwappd.
void SwapReplyByRow(ClientPtr client, int size, void* reply);
// Writes the data after a reply: through the client's replySwapProc for a
// swapped client (the handler sets it first), as they stand otherwise.
void WriteSwappedDataToClient(ClientPtr client, int size, void* data);

// The reply swapper of one core request, as coreReplySwaps describes it,
// whatever the current request: swaps the reply in place and writes size
// bytes.
template <uint8_t Opcode>
void SCoreReply(ClientPtr client, int size, void* reply) {
  static_assert(coreReplySwaps[Opcode].described(), "no reply of that request");
  if (size > 0) SwapReplyInPlace(static_cast<uint8_t*>(reply), static_cast<size_t>(size), coreReplySwaps[Opcode]);
  WriteToClient(client, size, reply);
}


// Swaps a QueryFont (with character metrics) or ListFontsWithInfo (without)
// reply in place; its size follows from its counts.
void SwapFont(xQueryFontReply* reply, bool withCharInfos);

// ---- Data after a reply ------------------------------------------------------------
// Each takes (client, size in bytes, data), fits client->replySwapProc and
// writes with WriteToClient.

// Swaps size / 4 32-bit words in place and writes them (size rounded down to
// a multiple of 4): lists of IDs, atoms, pixels, keysyms.
void Swap32Write(ClientPtr client, int size, void* data);
// Write a swapped copy of 32-bit or 16-bit items, leaving the data as they
// are (property data, keyboard maps). Only whole items are written.
void CopySwap32Write(ClientPtr client, int size, void* data);
void CopySwap16Write(ClientPtr client, int size, void* data);
void CopySwap32Write(ClientPtr client, int size, const void* data);
void CopySwap16Write(ClientPtr client, int size, const void* data);
// In place: motion-history entries, QueryColors colours, ListHosts entries.
void SwapTimeCoordWrite(ClientPtr client, int size, void* data);
void SQColorsExtend(ClientPtr client, int size, void* data);
void SLHostsExtend(ClientPtr client, int size, void* data);

// ---- Events and errors ---------------------------------------------------------------

// The swapper of one core event (or of the error record), as coreEventSwaps
// describes it: copies the 32 bytes from `from` to `to`, swapped.
template <int Code>
void SCoreEvent(xEvent* from, xEvent* to) {
  static_assert(coreEventSwaps[Code].described(), "no such core event");
  SwapEventCopy(from, to, coreEventSwaps[Code]);
}

inline constexpr EventSwapPtr SErrorEvent = SCoreEvent<X_Error>;
inline constexpr EventSwapPtr SKeyButtonPtrEvent = SCoreEvent<KeyPress>;
inline constexpr EventSwapPtr SEnterLeaveEvent = SCoreEvent<EnterNotify>;
inline constexpr EventSwapPtr SFocusEvent = SCoreEvent<FocusIn>;
inline constexpr EventSwapPtr SKeymapNotifyEvent = SCoreEvent<KeymapNotify>;
inline constexpr EventSwapPtr SExposeEvent = SCoreEvent<Expose>;
inline constexpr EventSwapPtr SGraphicsExposureEvent = SCoreEvent<GraphicsExpose>;
inline constexpr EventSwapPtr SNoExposureEvent = SCoreEvent<NoExpose>;
inline constexpr EventSwapPtr SVisibilityEvent = SCoreEvent<VisibilityNotify>;
inline constexpr EventSwapPtr SCreateNotifyEvent = SCoreEvent<CreateNotify>;
inline constexpr EventSwapPtr SDestroyNotifyEvent = SCoreEvent<DestroyNotify>;
inline constexpr EventSwapPtr SUnmapNotifyEvent = SCoreEvent<UnmapNotify>;
inline constexpr EventSwapPtr SMapNotifyEvent = SCoreEvent<MapNotify>;
inline constexpr EventSwapPtr SMapRequestEvent = SCoreEvent<MapRequest>;
inline constexpr EventSwapPtr SReparentEvent = SCoreEvent<ReparentNotify>;
inline constexpr EventSwapPtr SConfigureNotifyEvent = SCoreEvent<ConfigureNotify>;
inline constexpr EventSwapPtr SConfigureRequestEvent = SCoreEvent<ConfigureRequest>;
inline constexpr EventSwapPtr SGravityEvent = SCoreEvent<GravityNotify>;
inline constexpr EventSwapPtr SResizeRequestEvent = SCoreEvent<ResizeRequest>;
inline constexpr EventSwapPtr SCirculateEvent = SCoreEvent<CirculateNotify>;
inline constexpr EventSwapPtr SPropertyEvent = SCoreEvent<PropertyNotify>;
inline constexpr EventSwapPtr SSelectionClearEvent = SCoreEvent<SelectionClear>;
inline constexpr EventSwapPtr SSelectionRequestEvent = SCoreEvent<SelectionRequest>;
inline constexpr EventSwapPtr SSelectionNotifyEvent = SCoreEvent<SelectionNotify>;
inline constexpr EventSwapPtr SColormapEvent = SCoreEvent<ColormapNotify>;
inline constexpr EventSwapPtr SClientMessageEvent = SCoreEvent<ClientMessage>;
inline constexpr EventSwapPtr SMappingEvent = SCoreEvent<MappingNotify>;

// ---- Connection set-up ------------------------------------------------------------------
// WriteSConnSetupPrefix, WriteSConnectionInfo and SwapConnSetupInfo are
// declared with the client record (dix/client.h).

// The 8-byte set-up prefix into another buffer.
void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to);
