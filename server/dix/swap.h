// Byte swapping for clients of the other byte order: requests are swapped
// in place before their handler runs; replies, events, errors and the
// connection set-up are swapped on their way out; data that must stay intact
// (property data, keyboard maps) go out through swapping copies.
//
// Every swapper here is one instance of a generic routine over the
// descriptions in core/swaptables.h. A request, reply or event added later
// needs only its line there and its entry in the dispatch tables; an
// extension describes its own records the same way (core/swaplayout.h).
#pragma once

#include <bit>
#include <cstdint>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "os/io.h"
#include "dix/request.h"
#include "proto/swaplayout.h"
#include "proto/swaptables.h"
#include "proto/xproto.h"

inline constexpr bool ServerIsLSBFirst = std::endian::native == std::endian::little;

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

// Swappers shared by several requests; each runs the handler of the
// request's own major opcode.
int SProcSimpleReq(ClientPtr client);    // only the length
int SProcResourceReq(ClientPtr client);  // one 32-bit value at byte 4
int SProcPoly(ClientPtr client);         // drawable, GC and 16-bit coordinates
int SProcPolyText(ClientPtr client);
int SProcImageText(ClientPtr client);
int SProcNoOperation(ClientPtr client);

// The swapper of one core request, as coreRequestSwaps describes it.
template <uint8_t Opcode>
int SProcCoreRequest(ClientPtr client) {
  static_assert(coreRequestSwaps[Opcode].described(), "no such core request");
  const int rc = SwapRequestInPlace(client, coreRequestSwaps[Opcode]);
  return rc != Success ? rc : ProcVector[Opcode](client);
}

// The swapper of a core opcode (null where there is no core request): what
// SwappedProcVector holds for every core request, whether or not its handler
// exists yet (a swapped request then gets its length checked and
// BadRequest).
ProcFunc CoreRequestSwapper(int opcode);

inline constexpr ProcFunc SProcCreateWindow = SProcCoreRequest<X_CreateWindow>;
inline constexpr ProcFunc SProcChangeWindowAttributes = SProcCoreRequest<X_ChangeWindowAttributes>;
inline constexpr ProcFunc SProcReparentWindow = SProcCoreRequest<X_ReparentWindow>;
inline constexpr ProcFunc SProcConfigureWindow = SProcCoreRequest<X_ConfigureWindow>;
inline constexpr ProcFunc SProcInternAtom = SProcCoreRequest<X_InternAtom>;
inline constexpr ProcFunc SProcChangeProperty = SProcCoreRequest<X_ChangeProperty>;
inline constexpr ProcFunc SProcDeleteProperty = SProcCoreRequest<X_DeleteProperty>;
inline constexpr ProcFunc SProcGetProperty = SProcCoreRequest<X_GetProperty>;
inline constexpr ProcFunc SProcSetSelectionOwner = SProcCoreRequest<X_SetSelectionOwner>;
inline constexpr ProcFunc SProcConvertSelection = SProcCoreRequest<X_ConvertSelection>;
inline constexpr ProcFunc SProcSendEvent = SProcCoreRequest<X_SendEvent>;
inline constexpr ProcFunc SProcGrabPointer = SProcCoreRequest<X_GrabPointer>;
inline constexpr ProcFunc SProcGrabButton = SProcCoreRequest<X_GrabButton>;
inline constexpr ProcFunc SProcUngrabButton = SProcCoreRequest<X_UngrabButton>;
inline constexpr ProcFunc SProcChangeActivePointerGrab = SProcCoreRequest<X_ChangeActivePointerGrab>;
inline constexpr ProcFunc SProcGrabKeyboard = SProcCoreRequest<X_GrabKeyboard>;
inline constexpr ProcFunc SProcGrabKey = SProcCoreRequest<X_GrabKey>;
inline constexpr ProcFunc SProcUngrabKey = SProcCoreRequest<X_UngrabKey>;
inline constexpr ProcFunc SProcGetMotionEvents = SProcCoreRequest<X_GetMotionEvents>;
inline constexpr ProcFunc SProcTranslateCoords = SProcCoreRequest<X_TranslateCoords>;
inline constexpr ProcFunc SProcWarpPointer = SProcCoreRequest<X_WarpPointer>;
inline constexpr ProcFunc SProcSetInputFocus = SProcCoreRequest<X_SetInputFocus>;
inline constexpr ProcFunc SProcOpenFont = SProcCoreRequest<X_OpenFont>;
inline constexpr ProcFunc SProcListFonts = SProcCoreRequest<X_ListFonts>;
inline constexpr ProcFunc SProcListFontsWithInfo = SProcCoreRequest<X_ListFontsWithInfo>;
inline constexpr ProcFunc SProcSetFontPath = SProcCoreRequest<X_SetFontPath>;
inline constexpr ProcFunc SProcCreatePixmap = SProcCoreRequest<X_CreatePixmap>;
inline constexpr ProcFunc SProcCreateGC = SProcCoreRequest<X_CreateGC>;
inline constexpr ProcFunc SProcChangeGC = SProcCoreRequest<X_ChangeGC>;
inline constexpr ProcFunc SProcCopyGC = SProcCoreRequest<X_CopyGC>;
inline constexpr ProcFunc SProcSetDashes = SProcCoreRequest<X_SetDashes>;
inline constexpr ProcFunc SProcSetClipRectangles = SProcCoreRequest<X_SetClipRectangles>;
inline constexpr ProcFunc SProcClearToBackground = SProcCoreRequest<X_ClearArea>;
inline constexpr ProcFunc SProcCopyArea = SProcCoreRequest<X_CopyArea>;
inline constexpr ProcFunc SProcCopyPlane = SProcCoreRequest<X_CopyPlane>;
inline constexpr ProcFunc SProcFillPoly = SProcCoreRequest<X_FillPoly>;
inline constexpr ProcFunc SProcPutImage = SProcCoreRequest<X_PutImage>;
inline constexpr ProcFunc SProcGetImage = SProcCoreRequest<X_GetImage>;
inline constexpr ProcFunc SProcCreateColormap = SProcCoreRequest<X_CreateColormap>;
inline constexpr ProcFunc SProcCopyColormapAndFree = SProcCoreRequest<X_CopyColormapAndFree>;
inline constexpr ProcFunc SProcAllocColor = SProcCoreRequest<X_AllocColor>;
inline constexpr ProcFunc SProcAllocNamedColor = SProcCoreRequest<X_AllocNamedColor>;
inline constexpr ProcFunc SProcAllocColorCells = SProcCoreRequest<X_AllocColorCells>;
inline constexpr ProcFunc SProcAllocColorPlanes = SProcCoreRequest<X_AllocColorPlanes>;
inline constexpr ProcFunc SProcFreeColors = SProcCoreRequest<X_FreeColors>;
inline constexpr ProcFunc SProcStoreColors = SProcCoreRequest<X_StoreColors>;
inline constexpr ProcFunc SProcStoreNamedColor = SProcCoreRequest<X_StoreNamedColor>;
inline constexpr ProcFunc SProcQueryColors = SProcCoreRequest<X_QueryColors>;
inline constexpr ProcFunc SProcLookupColor = SProcCoreRequest<X_LookupColor>;
inline constexpr ProcFunc SProcCreateCursor = SProcCoreRequest<X_CreateCursor>;
inline constexpr ProcFunc SProcCreateGlyphCursor = SProcCoreRequest<X_CreateGlyphCursor>;
inline constexpr ProcFunc SProcRecolorCursor = SProcCoreRequest<X_RecolorCursor>;
inline constexpr ProcFunc SProcQueryBestSize = SProcCoreRequest<X_QueryBestSize>;
inline constexpr ProcFunc SProcQueryExtension = SProcCoreRequest<X_QueryExtension>;
inline constexpr ProcFunc SProcChangeKeyboardMapping = SProcCoreRequest<X_ChangeKeyboardMapping>;
inline constexpr ProcFunc SProcChangeKeyboardControl = SProcCoreRequest<X_ChangeKeyboardControl>;
inline constexpr ProcFunc SProcChangePointerControl = SProcCoreRequest<X_ChangePointerControl>;
inline constexpr ProcFunc SProcSetScreenSaver = SProcCoreRequest<X_SetScreenSaver>;
inline constexpr ProcFunc SProcChangeHosts = SProcCoreRequest<X_ChangeHosts>;
inline constexpr ProcFunc SProcRotateProperties = SProcCoreRequest<X_RotateProperties>;

// ---- Replies --------------------------------------------------------------------

// Writes a reply: through ReplySwapVector[the current request's major
// opcode] for a swapped client, as it stands otherwise.
void WriteReplyToClient(ClientPtr client, int size, void* reply);
// Writes the data after a reply: through the client's replySwapProc for a
// swapped client (the handler sets it first), as they stand otherwise.
void WriteSwappedDataToClient(ClientPtr client, int size, void* data);

// The reply swapper of one core request, as coreReplySwaps describes it:
// swaps the reply in place and writes size bytes.
template <uint8_t Opcode>
void SCoreReply(ClientPtr client, int size, void* reply) {
  static_assert(coreReplySwaps[Opcode].described(), "no reply of that request");
  if (size > 0) SwapReplyInPlace(static_cast<uint8_t*>(reply), static_cast<size_t>(size), coreReplySwaps[Opcode]);
  WriteToClient(client, size, reply);
}

// Writes an extension's fixed-size reply, swapped as `layout` describes for
// a client of the other byte order. Extensions describe their records the
// same way the core does, next to the records.
template <typename Rep>
void WriteReplyWithLayout(ClientPtr client, Rep& reply, const ReplySwap& layout) {
  static_assert(sizeof(Rep) >= 32, "a reply is at least 32 bytes");
  if (client->swapped) SwapReplyInPlace(reinterpret_cast<uint8_t*>(&reply), sizeof(Rep), layout);
  WriteToClient(client, sizeof(Rep), &reply);
}

// Only the sequence number and the length (the other fields are bytes).
void SGenericReply(ClientPtr client, int size, void* reply);

inline constexpr ReplySwapPtr SGetWindowAttributesReply = SCoreReply<X_GetWindowAttributes>;
inline constexpr ReplySwapPtr SGetGeometryReply = SCoreReply<X_GetGeometry>;
inline constexpr ReplySwapPtr SQueryTreeReply = SCoreReply<X_QueryTree>;
inline constexpr ReplySwapPtr SInternAtomReply = SCoreReply<X_InternAtom>;
inline constexpr ReplySwapPtr SGetAtomNameReply = SCoreReply<X_GetAtomName>;
inline constexpr ReplySwapPtr SGetPropertyReply = SCoreReply<X_GetProperty>;
inline constexpr ReplySwapPtr SListPropertiesReply = SCoreReply<X_ListProperties>;
inline constexpr ReplySwapPtr SGetSelectionOwnerReply = SCoreReply<X_GetSelectionOwner>;
inline constexpr ReplySwapPtr SQueryPointerReply = SCoreReply<X_QueryPointer>;
inline constexpr ReplySwapPtr SGetMotionEventsReply = SCoreReply<X_GetMotionEvents>;
inline constexpr ReplySwapPtr STranslateCoordsReply = SCoreReply<X_TranslateCoords>;
inline constexpr ReplySwapPtr SGetInputFocusReply = SCoreReply<X_GetInputFocus>;
inline constexpr ReplySwapPtr SQueryKeymapReply = SCoreReply<X_QueryKeymap>;
inline constexpr ReplySwapPtr SQueryFontReply = SCoreReply<X_QueryFont>;
inline constexpr ReplySwapPtr SQueryTextExtentsReply = SCoreReply<X_QueryTextExtents>;
inline constexpr ReplySwapPtr SListFontsReply = SCoreReply<X_ListFonts>;
inline constexpr ReplySwapPtr SListFontsWithInfoReply = SCoreReply<X_ListFontsWithInfo>;
inline constexpr ReplySwapPtr SGetFontPathReply = SCoreReply<X_GetFontPath>;
inline constexpr ReplySwapPtr SGetImageReply = SCoreReply<X_GetImage>;
inline constexpr ReplySwapPtr SListInstalledColormapsReply = SCoreReply<X_ListInstalledColormaps>;
inline constexpr ReplySwapPtr SAllocColorReply = SCoreReply<X_AllocColor>;
inline constexpr ReplySwapPtr SAllocNamedColorReply = SCoreReply<X_AllocNamedColor>;
inline constexpr ReplySwapPtr SAllocColorCellsReply = SCoreReply<X_AllocColorCells>;
inline constexpr ReplySwapPtr SAllocColorPlanesReply = SCoreReply<X_AllocColorPlanes>;
inline constexpr ReplySwapPtr SQueryColorsReply = SCoreReply<X_QueryColors>;
inline constexpr ReplySwapPtr SLookupColorReply = SCoreReply<X_LookupColor>;
inline constexpr ReplySwapPtr SQueryBestSizeReply = SCoreReply<X_QueryBestSize>;
inline constexpr ReplySwapPtr SListExtensionsReply = SCoreReply<X_ListExtensions>;
inline constexpr ReplySwapPtr SGetKeyboardMappingReply = SCoreReply<X_GetKeyboardMapping>;
inline constexpr ReplySwapPtr SGetKeyboardControlReply = SCoreReply<X_GetKeyboardControl>;
inline constexpr ReplySwapPtr SGetPointerControlReply = SCoreReply<X_GetPointerControl>;
inline constexpr ReplySwapPtr SGetScreenSaverReply = SCoreReply<X_GetScreenSaver>;
inline constexpr ReplySwapPtr SListHostsReply = SCoreReply<X_ListHosts>;
inline constexpr ReplySwapPtr SGetPointerMappingReply = SCoreReply<X_GetPointerMapping>;
inline constexpr ReplySwapPtr SGetModifierMappingReply = SCoreReply<X_GetModifierMapping>;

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
// declared with the client record (core/client.h).

// The 8-byte set-up prefix into another buffer.
void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to);
