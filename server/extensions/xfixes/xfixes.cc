// XFIXES: registration, the version each client agrees, the request table
// with its version gate, and the save-set change. The regions live in
// region.cc, the selection and cursor events in notify.cc, the cursors in
// cursor.cc.
#include "extensions/xfixes/xfixes.h"

#include <initializer_list>
#include <iterator>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/damage/damageext.h"
#include "extensions/extinit.h"
#include "os/output.h"
#include "proto/xfixesproto.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"

RESTYPE XFixesRegionType = 0;
int XFixesErrorBase = 0;

namespace {

int clientPrivateIndex = -1;

struct XFixesClientRec {
  uint32_t major, minor;  // agreed by QueryVersion; 0.0 until then
};

XFixesClientRec* XFixesClientOf(ClientPtr client) {
  if (clientPrivateIndex < 0 || !client->privates) return nullptr;
  return static_cast<XFixesClientRec*>(client->privates[clientPrivateIndex].ptr);
}

// A client starts over (connects, resets, goes) with no version agreed.
void XFixesClientCallback(CallbackListPtr*, void*, void* data) {
  auto* info = static_cast<ClientStateInfo*>(data);
  if (XFixesClientRec* rec = XFixesClientOf(info->client)) *rec = {};
}

// ---- The version gate ------------------------------------------------------------

// The highest minor opcode a client may use, by the major version it
// agreed: before QueryVersion only QueryVersion itself.
constexpr uint8_t lastRequestOfVersion[] = {
    X_XFixesQueryVersion,        // 0
    X_XFixesGetCursorImage,      // 1: save sets, selections, cursors
    X_XFixesChangeCursorByName,  // 2: regions and cursor names
    X_XFixesExpandRegion,        // 3
};

// Clients of either byte order are held to the version they agreed.
bool RequestInVersion(ClientPtr client) {
  const XFixesClientRec* rec = XFixesClientOf(client);
  const uint32_t major = rec ? rec->major : 0;
  return major < std::size(lastRequestOfVersion) && RequestDataByte(client) <= lastRequestOfVersion[major];
}

template <ProcFunc Proc>
int Gated(ClientPtr client) {
  return RequestInVersion(client) ? Proc(client) : BadRequest;
}

// ---- Version and save sets ---------------------------------------------------------

int ProcXFixesQueryVersion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesQueryVersionReq>(client);
  if (!stuff) return BadLength;
  xXFixesQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  if (stuff->majorVersion < XFixesMajorVersion) {
    reply.majorVersion = stuff->majorVersion;
    reply.minorVersion = stuff->minorVersion;
  } else {
    reply.majorVersion = XFixesMajorVersion;
    reply.minorVersion = XFixesMinorVersion;
  }
  if (XFixesClientRec* rec = XFixesClientOf(client)) *rec = {reply.majorVersion, reply.minorVersion};
  return SendReply(client, reply);
}

// The first of the request's choices beyond 0 and 1 is BadValue.
int CheckChoices(ClientPtr client, std::initializer_list<uint8_t> choices) {
  for (uint8_t choice : choices)
    if (choice > 1) {
      client->errorValue = choice;
      return BadValue;
    }
  return Success;
}

int ProcXFixesChangeSaveSet(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesChangeSaveSetReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  // A client's own windows go with it anyway.
  if (CLIENT_ID(window->drawable.id) == client->index) return BadMatch;
  if (int rc = CheckChoices(client, {stuff->mode, stuff->target, stuff->map}); rc != Success) return rc;
  const int rc = AlterSaveSetForClient(client, window, stuff->mode, stuff->target == SaveSetRoot,
                                       stuff->map == SaveSetMap);
  return rc != Success ? rc : client->closeException;
}

// ---- Events ------------------------------------------------------------------------

void SXFixesSelectionNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xXFixesSelectionNotifyEvent>("5l 8b");
  SwapEventCopy(from, to, layout);
}

void SXFixesCursorNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xXFixesCursorNotifyEvent>("4l 12b");
  SwapEventCopy(from, to, layout);
}

// ---- The table ---------------------------------------------------------------------

constexpr RequestSwap RegionRects = ItemsRequest<xXFixesRegionRectsReq, xRectangle>("l", "4s");
constexpr RequestSwap TwoIds = ExactRequest<xXFixesTwoIdReq>("2l");
constexpr RequestSwap CombineRegions = ExactRequest<xXFixesCombineRegionReq>("3l");
constexpr RequestSwap SetClip = ExactRequest<xXFixesSetClipRegionReq>("2l 2s");
constexpr RequestSwap CursorName = VariableRequest<xXFixesCursorNameReq>("l s 2b");

constexpr RequestRow xfixesRequests[] = {
    {X_XFixesQueryVersion, ProcXFixesQueryVersion, ExactRequest<xXFixesQueryVersionReq>("2l"),
     ReplyLayout<xXFixesQueryVersionReply>("2l 16b")},
    {X_XFixesChangeSaveSet, Gated<ProcXFixesChangeSaveSet>, ExactRequest<xXFixesChangeSaveSetReq>("4b l"), NoReply},
    {X_XFixesSelectSelectionInput, Gated<ProcXFixesSelectSelectionInput>,
     ExactRequest<xXFixesSelectSelectionInputReq>("3l"), NoReply},
    {X_XFixesSelectCursorInput, Gated<ProcXFixesSelectCursorInput>, ExactRequest<xXFixesSelectCursorInputReq>("2l"),
     NoReply},
    {X_XFixesGetCursorImage, Gated<ProcXFixesGetCursorImage>, ExactRequest<xXFixesReq>(""),
     ReplyLayout<xXFixesGetCursorImageReply>("6s 3l")},
    {X_XFixesCreateRegion, Gated<ProcXFixesCreateRegion>, RegionRects, NoReply},
    {X_XFixesCreateRegionFromBitmap, Gated<ProcXFixesCreateRegionFromBitmap>, TwoIds, NoReply},
    {X_XFixesCreateRegionFromWindow, Gated<ProcXFixesCreateRegionFromWindow>,
     ExactRequest<xXFixesCreateRegionFromWindowReq>("2l 4b"), NoReply},
    {X_XFixesCreateRegionFromGC, Gated<ProcXFixesCreateRegionFromGC>, TwoIds, NoReply},
    {X_XFixesCreateRegionFromPicture, Gated<ProcXFixesCreateRegionFromPicture>, TwoIds, NoReply},
    {X_XFixesDestroyRegion, Gated<ProcXFixesDestroyRegion>, ExactRequest<xXFixesOneIdReq>("l"), NoReply},
    {X_XFixesSetRegion, Gated<ProcXFixesSetRegion>, RegionRects, NoReply},
    {X_XFixesCopyRegion, Gated<ProcXFixesCopyRegion>, VariableRequest<xXFixesTwoIdReq>("2l"), NoReply},
    {X_XFixesUnionRegion, Gated<ProcXFixesCombineRegion>, CombineRegions, NoReply},
    {X_XFixesIntersectRegion, Gated<ProcXFixesCombineRegion>, CombineRegions, NoReply},
    {X_XFixesSubtractRegion, Gated<ProcXFixesCombineRegion>, CombineRegions, NoReply},
    {X_XFixesInvertRegion, Gated<ProcXFixesInvertRegion>, ExactRequest<xXFixesInvertRegionReq>("l 4s l"), NoReply},
    {X_XFixesTranslateRegion, Gated<ProcXFixesTranslateRegion>, ExactRequest<xXFixesTranslateRegionReq>("l 2s"),
     NoReply},
    {X_XFixesRegionExtents, Gated<ProcXFixesRegionExtents>, TwoIds, NoReply},
    {X_XFixesFetchRegion, Gated<ProcXFixesFetchRegion>, ExactRequest<xXFixesOneIdReq>("l"),
     ReplyLayout<xXFixesFetchRegionReply>("4s 16b")},
    {X_XFixesSetGCClipRegion, Gated<ProcXFixesSetGCClipRegion>, SetClip, NoReply},
    {X_XFixesSetWindowShapeRegion, Gated<ProcXFixesSetWindowShapeRegion>,
     ExactRequest<xXFixesSetWindowShapeRegionReq>("l 4b 2s l"), NoReply},
    {X_XFixesSetPictureClipRegion, Gated<ProcXFixesSetPictureClipRegion>, SetClip, NoReply},
    {X_XFixesSetCursorName, Gated<ProcXFixesSetCursorName>, CursorName, NoReply},
    {X_XFixesGetCursorName, Gated<ProcXFixesGetCursorName>, ExactRequest<xXFixesOneIdReq>("l"),
     ReplyLayout<xXFixesGetCursorNameReply>("l s 18b")},
    {X_XFixesGetCursorImageAndName, Gated<ProcXFixesGetCursorImageAndName>, ExactRequest<xXFixesReq>(""),
     ReplyLayout<xXFixesGetCursorImageAndNameReply>("6s 2l s 2b")},
    {X_XFixesChangeCursor, Gated<ProcXFixesChangeCursor>, TwoIds, NoReply},
    {X_XFixesChangeCursorByName, Gated<ProcXFixesChangeCursorByName>, CursorName, NoReply},
    {X_XFixesExpandRegion, Gated<ProcXFixesExpandRegion>, ExactRequest<xXFixesExpandRegionReq>("2l 4s"), NoReply},
};

void XFixesResetProc(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, XFixesClientCallback, nullptr);
  XFixesNotifyReset();
  XFixesCursorReset();
  DamageUseRegionType(0, BadValue);
  XFixesRegionType = 0;
  clientPrivateIndex = -1;
}

}  // namespace

void XFixesExtensionInit() {
  const int index = AllocateClientPrivateIndex();
  if (index < 0 || !AllocateClientPrivate(index, sizeof(XFixesClientRec))) return;
  XFixesRegionType = CreateNewResourceType(XFixesFreeRegion);
  if (!XFixesRegionType) return;
  if (!XFixesNotifyInit() || !XFixesCursorInit()) return;
  if (!AddCallback(&ClientStateCallback, XFixesClientCallback, nullptr)) return;
  ExtensionRecord* extension =
      AddExtension(XFixesExtensionName, XFixesNumberEvents, XFixesNumberErrors, xfixesRequests, XFixesResetProc);
  if (!extension) {
    DeleteCallback(&ClientStateCallback, XFixesClientCallback, nullptr);
    XFixesRegionType = 0;
    return;
  }
  clientPrivateIndex = index;
  XFixesEventBase = extension->eventBase;
  XFixesErrorBase = extension->errorBase;
  EventSwapVector[XFixesEventBase + XFixesSelectionNotify] = SXFixesSelectionNotifyEvent;
  EventSwapVector[XFixesEventBase + XFixesCursorNotify] = SXFixesCursorNotifyEvent;
  // DAMAGE's Subtract takes these regions.
  DamageUseRegionType(XFixesRegionType, XFixesErrorBase + BadRegion);
}
