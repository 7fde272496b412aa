// The request vectors and the reply and event swap vectors.
//
// Each core request is one line of coreRequests: its opcode, its handler,
// its byte-swapping twin and its reply swapper. Every core request has its
// swapper in core/swap.h (SwappedProcVector gets it even before the
// request's handler exists); a request without a reply swapper closes a
// swapped client that asks for the reply.
#include <cstring>

#include "os/access.h"
#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/property.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "windows/focus.h"
#include "windows/events.h"
#include "windows/gc.h"
#include "windows/winattr.h"

ProcFunc InitialVector[InitialVectorSize] = {
    nullptr, ProcInitialConnection, ProcEstablishConnection, nullptr, nullptr, nullptr, nullptr, nullptr,
};

namespace {

struct CoreRequest {
  uint8_t opcode;
  ProcFunc proc;
  ProcFunc swappedProc;  // null: the core swapper (CoreRequestSwapper)
  ReplySwapPtr replySwap;  // null: no reply, or its swapper is not written yet
};

constexpr CoreRequest coreRequests[] = {
    {X_ChangeWindowAttributes, ProcChangeWindowAttributes, nullptr, nullptr},
    {X_GetWindowAttributes, ProcGetWindowAttributes, nullptr, SGetWindowAttributesReply},
    {X_InternAtom, ProcInternAtom, SProcInternAtom, SInternAtomReply},
    {X_GetAtomName, ProcGetAtomName, SProcResourceReq, SGetAtomNameReply},
    {X_ChangeProperty, ProcChangeProperty, SProcChangeProperty, nullptr},
    {X_DeleteProperty, ProcDeleteProperty, SProcDeleteProperty, nullptr},
    {X_GetProperty, ProcGetProperty, SProcGetProperty, SGetPropertyReply},
    {X_ListProperties, ProcListProperties, SProcResourceReq, SListPropertiesReply},
    {X_SendEvent, ProcSendEvent, nullptr, nullptr},
    {X_GrabServer, ProcGrabServer, SProcSimpleReq, nullptr},
    {X_UngrabServer, ProcUngrabServer, SProcSimpleReq, nullptr},
    {X_GetInputFocus, ProcGetInputFocus, SProcSimpleReq, SGetInputFocusReply},
    {X_CreateGC, ProcCreateGC, SProcCreateGC, nullptr},
    {X_FreeGC, ProcFreeGC, SProcResourceReq, nullptr},
    {X_QueryBestSize, ProcQueryBestSize, SProcQueryBestSize, SQueryBestSizeReply},
    {X_QueryExtension, ProcQueryExtension, SProcQueryExtension, SGenericReply},
    {X_ListExtensions, ProcListExtensions, SProcSimpleReq, SListExtensionsReply},
    {X_RotateProperties, ProcRotateProperties, SProcRotateProperties, nullptr},
    {X_NoOperation, ProcNoOperation, SProcNoOperation, nullptr},
    {X_ChangeHosts, ProcChangeHosts, nullptr, nullptr},
    {X_ListHosts, ProcListHosts, nullptr, SListHostsReply},
    {X_SetAccessControl, ProcChangeAccessControl, SProcSimpleReq, nullptr},
};

struct CoreEvent {
  uint8_t type;
  EventSwapPtr swap;
};

constexpr CoreEvent coreEvents[] = {
    {X_Error, SErrorEvent},
    {KeyPress, SKeyButtonPtrEvent},
    {KeyRelease, SKeyButtonPtrEvent},
    {ButtonPress, SKeyButtonPtrEvent},
    {ButtonRelease, SKeyButtonPtrEvent},
    {MotionNotify, SKeyButtonPtrEvent},
    {EnterNotify, SEnterLeaveEvent},
    {LeaveNotify, SEnterLeaveEvent},
    {FocusIn, SFocusEvent},
    {FocusOut, SFocusEvent},
    {KeymapNotify, SKeymapNotifyEvent},
    {Expose, SExposeEvent},
    {GraphicsExpose, SGraphicsExposureEvent},
    {NoExpose, SNoExposureEvent},
    {VisibilityNotify, SVisibilityEvent},
    {CreateNotify, SCreateNotifyEvent},
    {DestroyNotify, SDestroyNotifyEvent},
    {UnmapNotify, SUnmapNotifyEvent},
    {MapNotify, SMapNotifyEvent},
    {MapRequest, SMapRequestEvent},
    {ReparentNotify, SReparentEvent},
    {ConfigureNotify, SConfigureNotifyEvent},
    {ConfigureRequest, SConfigureRequestEvent},
    {GravityNotify, SGravityEvent},
    {ResizeRequest, SResizeRequestEvent},
    {CirculateNotify, SCirculateEvent},
    {CirculateRequest, SCirculateEvent},
    {PropertyNotify, SPropertyEvent},
    {SelectionClear, SSelectionClearEvent},
    {SelectionRequest, SSelectionRequestEvent},
    {SelectionNotify, SSelectionNotifyEvent},
    {ColormapNotify, SColormapEvent},
    {ClientMessage, SClientMessageEvent},
    {MappingNotify, SMappingEvent},
};

}  // namespace

void InitProcVectors() {
  for (const CoreRequest& r : coreRequests) {
    if (!ProcVector[r.opcode]) ProcVector[r.opcode] = r.proc;
    if (!SwappedProcVector[r.opcode] && r.swappedProc) SwappedProcVector[r.opcode] = r.swappedProc;
    if (!ReplySwapVector[r.opcode] && r.replySwap) ReplySwapVector[r.opcode] = r.replySwap;
  }
  for (int i = 0; i < 256; i++) {
    if (!ProcVector[i]) ProcVector[i] = ProcBadRequest;
    if (!SwappedProcVector[i]) SwappedProcVector[i] = CoreRequestSwapper(i);
    if (!SwappedProcVector[i]) SwappedProcVector[i] = ProcBadRequest;
    if (!ReplySwapVector[i]) ReplySwapVector[i] = ReplyNotSwappd;
  }
  for (const CoreEvent& e : coreEvents)
    if (!EventSwapVector[e.type]) EventSwapVector[e.type] = e.swap;
  for (int i = 0; i < 128; i++)
    if (!EventSwapVector[i]) EventSwapVector[i] = NotImplemented;
}

ProcFunc ProcVector[256];
ProcFunc SwappedProcVector[256];
ProcFunc UntrustedProcVector[256];
ProcFunc SwappedUntrustedProcVector[256];
ReplySwapPtr ReplySwapVector[256];
EventSwapPtr EventSwapVector[128];

int ProcBadRequest(ClientPtr) { return BadRequest; }
