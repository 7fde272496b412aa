// Composite: off-screen redirection of windows. The requests and the
// extension's registration; the machinery is in compalloc.cc and the screen
// wrappers in compwindow.cc.
#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/composite/compint.h"
#include "extensions/composite/compositeproto.h"
#include "extensions/extinit.h"
#include "extensions/xfixes/xfixes.h"
#include "mi/miwindow.h"
#include "os/output.h"

namespace {

struct CompositeClientRec {
  uint32_t major, minor;  // agreed by QueryVersion; 0.0 until then
};

int clientPrivateIndex = -1;

CompositeClientRec* ClientRecOf(ClientPtr client) {
  if (clientPrivateIndex < 0 || !client->privates) return nullptr;
  return static_cast<CompositeClientRec*>(client->privates[clientPrivateIndex].ptr);
}

void CompositeClientCallback(CallbackListPtr*, void*, void* data) {
  auto* info = static_cast<ClientStateInfo*>(data);
  if (CompositeClientRec* rec = ClientRecOf(info->client)) *rec = {};
}

int FreeCompositeClientWindow(void* value, XID id) {
  compFreeClientWindow(static_cast<WindowPtr>(value), id);
  return Success;
}

int FreeCompositeClientSubwindows(void* value, XID id) {
  compFreeClientSubwindows(static_cast<WindowPtr>(value), id);
  return Success;
}

WindowPtr LookupWindowOrError(ClientPtr client, XID id) {
  auto* window = static_cast<WindowPtr>(LookupIDByType(id, RT_WINDOW));
  if (!window) client->errorValue = id;
  return window;
}

int ProcCompositeQueryVersion(ClientPtr client) {
  auto* stuff = RequestExact<xCompositeQueryVersionReq>(client);
  if (!stuff) return BadLength;
  xCompositeQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = CompositeMajorVersion;
  reply.minorVersion =
      stuff->majorVersion == 0 && stuff->minorVersion <= 1 ? stuff->minorVersion : CompositeMinorVersion;
  if (CompositeClientRec* rec = ClientRecOf(client)) *rec = {reply.majorVersion, reply.minorVersion};
  return SendReply(client, reply);
}

// The four redirection requests share their layout and checks.
template <int (*Action)(ClientPtr, WindowPtr, uint8_t)>
int ProcRedirection(ClientPtr client) {
  auto* stuff = RequestExact<xCompositeRedirectReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = LookupWindowOrError(client, stuff->window);
  if (!window) return BadWindow;
  const int result = Action(client, window, stuff->update);
  return result == Success ? client->closeException : result;
}

int ProcCompositeCreateRegionFromBorderClip(ClientPtr client) {
  auto* stuff = RequestExact<xCompositeCreateRegionFromBorderClipReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = LookupWindowOrError(client, stuff->window);
  if (!window) return BadWindow;
  if (!LegalNewID(stuff->region, client)) {
    client->errorValue = stuff->region;
    return BadIDChoice;
  }
  if (!XFixesRegionType) return BadImplementation;
  CompWindowRec* cw = CompWindowOf(window);
  RegionPtr region = XFixesRegionCopy(cw ? &cw->borderClip : &window->borderClip);
  if (!region) return BadAlloc;
  miTranslateRegion(region, -window->drawable.x, -window->drawable.y);
  if (!AddResource(stuff->region, XFixesRegionType, region)) return BadAlloc;
  return client->closeException;
}

int ProcCompositeNameWindowPixmap(ClientPtr client) {
  auto* stuff = RequestExact<xCompositeNameWindowPixmapReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = LookupWindowOrError(client, stuff->window);
  if (!window) return BadWindow;
  if (!LegalNewID(stuff->pixmap, client)) {
    client->errorValue = stuff->pixmap;
    return BadIDChoice;
  }
  if (!CompWindowOf(window)) return BadMatch;
  PixmapPtr pixmap = compContentsPixmap(window);
  if (!pixmap) return BadMatch;
  pixmap->refcnt++;
  if (!AddResource(stuff->pixmap, RT_PIXMAP, pixmap)) return BadAlloc;  // the pixmap's delete dropped the reference
  if (!pixmap->drawable.id) pixmap->drawable.id = stuff->pixmap;
  return client->closeException;
}

constexpr RequestRow compositeRequests[] = {
    {X_CompositeQueryVersion, ProcCompositeQueryVersion, ExactRequest<xCompositeQueryVersionReq>("2l"),
     ReplyLayout<xCompositeQueryVersionReply>("2l 16b")},
    {X_CompositeRedirectWindow, ProcRedirection<compRedirectWindow>, ExactRequest<xCompositeRedirectReq>("l 4b"),
     NoReply},
    {X_CompositeRedirectSubwindows, ProcRedirection<compRedirectSubwindows>,
     ExactRequest<xCompositeRedirectReq>("l 4b"), NoReply},
    {X_CompositeUnredirectWindow, ProcRedirection<compUnredirectWindow>, ExactRequest<xCompositeRedirectReq>("l 4b"),
     NoReply},
    {X_CompositeUnredirectSubwindows, ProcRedirection<compUnredirectSubwindows>,
     ExactRequest<xCompositeRedirectReq>("l 4b"), NoReply},
    {X_CompositeCreateRegionFromBorderClip, ProcCompositeCreateRegionFromBorderClip,
     ExactRequest<xCompositeCreateRegionFromBorderClipReq>("2l"), NoReply},
    {X_CompositeNameWindowPixmap, ProcCompositeNameWindowPixmap, ExactRequest<xCompositeNameWindowPixmapReq>("2l"),
     NoReply},
};

void CompositeResetProc(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, CompositeClientCallback, nullptr);
  miRegisterRedirectBorderClipProc(nullptr, nullptr);
  CompositeClientWindowType = CompositeClientSubwindowsType = 0;
  clientPrivateIndex = -1;
}

}  // namespace

void CompositeExtensionInit() {
  CompositeClientWindowType = CreateNewResourceType(FreeCompositeClientWindow);
  if (!CompositeClientWindowType) return;
  CompositeClientSubwindowsType = CreateNewResourceType(FreeCompositeClientSubwindows);
  if (!CompositeClientSubwindowsType) return;
  const int index = AllocateClientPrivateIndex();
  if (index < 0 || !AllocateClientPrivate(index, sizeof(CompositeClientRec))) return;
  if (!AddCallback(&ClientStateCallback, CompositeClientCallback, nullptr)) return;
  // The screens are set up before the extension is announced: a client
  // that finds it can redirect on every screen.
  for (int i = 0; i < screenInfo.numScreens; i++) {
    if (!compScreenInit(screenInfo.screens[i])) {
      DeleteCallback(&ClientStateCallback, CompositeClientCallback, nullptr);
      return;
    }
  }
  if (!AddExtension(CompositeName, 0, 0, compositeRequests, CompositeResetProc)) {
    DeleteCallback(&ClientStateCallback, CompositeClientCallback, nullptr);
    return;
  }
  clientPrivateIndex = index;
  miRegisterRedirectBorderClipProc(compSetRedirectBorderClip, compGetRedirectBorderClip);
}
