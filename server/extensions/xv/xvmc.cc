// XVideo-MotionCompensation: the screen record, the three resource types,
// the nine requests and the look-up XVideo uses for subpicture formats.
#include "extensions/xv/xvmc.h"

#include <cstring>
#include <vector>

#include "dix/extension.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xvmcproto.h"

int XvMCScreenIndex = -1;
int XvMCReqCode = 0;
int XvMCEventBase = 0;
int XvMCErrorBase = 0;

namespace {

struct XvMCScreenRecord {
  int num_adaptors;
  XvMCAdaptorRecord* adaptors;
  Wrap<CloseScreenProcPtr> CloseScreen;
};

uint32_t XvMCGeneration = 0;
RESTYPE XvMCRTContext = 0;
RESTYPE XvMCRTSurface = 0;
RESTYPE XvMCRTSubpicture = 0;

XvMCScreenRecord* XvMCScreenOf(ScreenPtr screen) {
  if (XvMCScreenIndex < 0 || XvMCGeneration != serverGeneration || !screen) return nullptr;
  return static_cast<XvMCScreenRecord*>(screen->devPrivates[XvMCScreenIndex].ptr);
}

XvMCAdaptorRecord* ContextAdaptor(const XvMCContextRecord* context) {
  XvMCScreenRecord* rec = XvMCScreenOf(context->screen);
  return rec ? &rec->adaptors[context->adaptorIndex] : nullptr;
}

bool XvMCCloseScreen(int index, ScreenPtr screen) {
  XvMCScreenRecord* rec = XvMCScreenOf(screen);
  UnwrapSlot(screen->wraps, rec->CloseScreen);
  Xfree(rec);
  screen->devPrivates[XvMCScreenIndex].ptr = nullptr;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

// One reference of the context goes; the back end's context with the last.
void ReleaseContext(XvMCContextRecord* context) {
  if (--context->refcnt > 0) return;
  if (XvMCAdaptorRecord* adaptor = ContextAdaptor(context)) adaptor->DestroyContext(context);
  Xfree(context);
}

int XvMCDestroyContextRes(void* value, XID) {
  ReleaseContext(static_cast<XvMCContextRecord*>(value));
  return Success;
}

int XvMCDestroySurfaceRes(void* value, XID) {
  auto* surface = static_cast<XvMCSurfaceRecord*>(value);
  XvMCContextRecord* context = surface->context;
  if (XvMCAdaptorRecord* adaptor = ContextAdaptor(context)) adaptor->DestroySurface(surface);
  Xfree(surface);
  ReleaseContext(context);
  return Success;
}

int XvMCDestroySubpictureRes(void* value, XID) {
  auto* subpicture = static_cast<XvMCSubpictureRecord*>(value);
  XvMCContextRecord* context = subpicture->context;
  if (XvMCAdaptorRecord* adaptor = ContextAdaptor(context)) adaptor->DestroySubpicture(subpicture);
  Xfree(subpicture);
  ReleaseContext(context);
  return Success;
}

int FindPort(ClientPtr client, XID id, XvPortRecord** port) {
  *port = static_cast<XvPortRecord*>(LookupIDByType(id, XvRTPort));
  return *port ? Success : Refuse(client, XvErrorBase + XvBadPort, id);
}

// The first XvMC adaptor of the port's screen built on the port's adaptor;
// null when there is none.
XvMCAdaptorRecord* PortAdaptor(XvPortRecord* port, int* index = nullptr) {
  XvMCScreenRecord* rec = XvMCScreenOf(port->adaptor->screen);
  if (!rec) return nullptr;
  for (int i = 0; i < rec->num_adaptors; i++)
    if (rec->adaptors[i].xv_adaptor == port->adaptor) {
      if (index) *index = i;
      return &rec->adaptors[i];
    }
  return nullptr;
}

XvMCSurfaceInfoRecord* SurfaceType(XvMCAdaptorRecord* adaptor, uint32_t id) {
  for (int i = 0; i < adaptor->num_surfaces; i++)
    if (adaptor->surfaces[i]->surfaceTypeId == id) return adaptor->surfaces[i];
  return nullptr;
}

// The back end's private words after a creation's reply, then freed. A
// negative count counts as none; more than a reply can carry is the back
// end's fault, refused before anything is written.
constexpr uint64_t kMaxPrivateWords = uint64_t{1} << 20;
uint32_t WordCount(int count, const uint32_t* words) { return count > 0 && words ? static_cast<uint32_t>(count) : 0; }
bool TooManyWords(int count) { return count > 0 && static_cast<uint64_t>(count) > kMaxPrivateWords; }
void WriteWords(ClientPtr client, uint32_t count, uint32_t* words) {
  if (count) WriteToClient(client, static_cast<int>(count * 4), words);
  Xfree(words);
}

// ---- Requests -----------------------------------------------------------------------

int ProcXvMCQueryVersion(ClientPtr client) {
  if (!RequestExact<xvmcQueryVersionReq>(client)) return BadLength;
  auto reply = ReplyTo<xvmcQueryVersionReply>(client);
  reply.major = XvMCVersion;
  reply.minor = XvMCRevision;
  return SendReply(client, reply);
}

int ProcXvMCListSurfaceTypes(ClientPtr client) {
  auto* stuff = RequestExact<xvmcIdReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->id, &port); status != Success) return status;
  // A port without a motion-compensation counterpart lists no types.
  XvMCAdaptorRecord* adaptor = PortAdaptor(port);
  const int count = adaptor ? adaptor->num_surfaces : 0;
  std::vector<xvmcSurfaceInfo> infos(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const XvMCSurfaceInfoRecord* s = adaptor->surfaces[i];
    xvmcSurfaceInfo& info = infos[static_cast<size_t>(i)];
    info.surface_type_id = s->surfaceTypeId;
    info.chroma_format = static_cast<uint16_t>(s->chromaFormat);
    info.max_width = s->maxWidth;
    info.max_height = s->maxHeight;
    info.subpicture_max_width = s->subpictureMaxWidth;
    info.subpicture_max_height = s->subpictureMaxHeight;
    info.mc_type = s->mcType;
    info.flags = s->flags;
  }
  auto reply = ReplyTo<xvmcCountReply>(client, static_cast<uint32_t>(6 * infos.size()));
  reply.num = static_cast<uint32_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (!infos.empty()) WriteToClient(client, static_cast<int>(infos.size() * sizeof(xvmcSurfaceInfo)), infos.data());
  return client->closeException;
}

int ProcXvMCCreateContext(ClientPtr client) {
  auto* stuff = RequestExact<xvmcCreateContextReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  int index = 0;
  XvMCAdaptorRecord* adaptor = PortAdaptor(port, &index);
  if (!adaptor) return BadMatch;
  XvMCSurfaceInfoRecord* surface = SurfaceType(adaptor, stuff->surface_type_id);
  if (!surface) return Refuse(client, BadMatch, stuff->surface_type_id);
  if (!LegalNewID(stuff->context_id, client)) return Refuse(client, BadIDChoice, stuff->context_id);
  if (stuff->width > surface->maxWidth) return Refuse(client, BadValue, stuff->width);
  if (stuff->height > surface->maxHeight) return Refuse(client, BadValue, stuff->height);
  auto* context = static_cast<XvMCContextRecord*>(Xcalloc(sizeof(XvMCContextRecord)));
  if (!context) return BadAlloc;
  context->id = stuff->context_id;
  context->screen = port->adaptor->screen;
  context->adaptorIndex = index;
  context->surfaceTypeId = stuff->surface_type_id;
  context->width = stuff->width;
  context->height = stuff->height;
  context->flags = stuff->flags;
  context->refcnt = 1;
  int count = 0;
  uint32_t* words = nullptr;
  if (int status = adaptor->CreateContext(port, context, &count, &words); status != Success) {
    Xfree(context);
    return status;
  }
  if (TooManyWords(count)) {
    Xfree(words);
    adaptor->DestroyContext(context);
    Xfree(context);
    return BadImplementation;
  }
  const uint32_t n = WordCount(count, words);
  auto reply = ReplyTo<xvmcCreateContextReply>(client, n);
  reply.width_actual = context->width;
  reply.height_actual = context->height;
  reply.flags_return = context->flags;
  WriteReplyToClient(client, sizeof(reply), &reply);
  WriteWords(client, n, words);
  AddResource(context->id, XvMCRTContext, context);
  return client->closeException;
}

int ProcXvMCCreateSurface(ClientPtr client) {
  auto* stuff = RequestExact<xvmcCreateSurfaceReq>(client);
  if (!stuff) return BadLength;
  auto* context = static_cast<XvMCContextRecord*>(LookupIDByType(stuff->context_id, XvMCRTContext));
  if (!context) return Refuse(client, XvMCErrorBase + XvMCBadContext, stuff->context_id);
  if (!LegalNewID(stuff->surface_id, client)) return Refuse(client, BadIDChoice, stuff->surface_id);
  XvMCAdaptorRecord* adaptor = ContextAdaptor(context);
  if (!adaptor) return BadMatch;
  auto* surface = static_cast<XvMCSurfaceRecord*>(Xcalloc(sizeof(XvMCSurfaceRecord)));
  if (!surface) return BadAlloc;
  surface->id = stuff->surface_id;
  surface->surfaceTypeId = context->surfaceTypeId;
  surface->context = context;
  int count = 0;
  uint32_t* words = nullptr;
  if (int status = adaptor->CreateSurface(surface, &count, &words); status != Success) {
    Xfree(surface);
    return status;
  }
  if (TooManyWords(count)) {
    Xfree(words);
    adaptor->DestroySurface(surface);
    Xfree(surface);
    return BadImplementation;
  }
  const uint32_t n = WordCount(count, words);
  auto reply = ReplyTo<xvmcCreateSurfaceReply>(client, n);
  WriteReplyToClient(client, sizeof(reply), &reply);
  WriteWords(client, n, words);
  // The reference is taken first: a failed add releases it again.
  context->refcnt++;
  AddResource(surface->id, XvMCRTSurface, surface);
  return client->closeException;
}

int ProcXvMCCreateSubpicture(ClientPtr client) {
  auto* stuff = RequestExact<xvmcCreateSubpictureReq>(client);
  if (!stuff) return BadLength;
  auto* context = static_cast<XvMCContextRecord*>(LookupIDByType(stuff->context_id, XvMCRTContext));
  if (!context) return Refuse(client, XvMCErrorBase + XvMCBadContext, stuff->context_id);
  if (!LegalNewID(stuff->subpicture_id, client)) return Refuse(client, BadIDChoice, stuff->subpicture_id);
  XvMCAdaptorRecord* adaptor = ContextAdaptor(context);
  XvMCSurfaceInfoRecord* surface = adaptor ? SurfaceType(adaptor, context->surfaceTypeId) : nullptr;
  if (!surface) return BadMatch;
  const XvMCImageIdList* list = surface->compatibleSubpictures;
  bool compatible = false;
  for (int i = 0; list && i < list->num; i++) compatible = compatible || list->ids[i] == stuff->xvimage_id;
  if (!compatible) return Refuse(client, BadMatch, stuff->xvimage_id);
  if (stuff->width > surface->subpictureMaxWidth) return Refuse(client, BadValue, stuff->width);
  if (stuff->height > surface->subpictureMaxHeight) return Refuse(client, BadValue, stuff->height);
  auto* subpicture = static_cast<XvMCSubpictureRecord*>(Xcalloc(sizeof(XvMCSubpictureRecord)));
  if (!subpicture) return BadAlloc;
  subpicture->id = stuff->subpicture_id;
  subpicture->xvimageId = stuff->xvimage_id;
  subpicture->width = stuff->width;
  subpicture->height = stuff->height;
  subpicture->context = context;
  int count = 0;
  uint32_t* words = nullptr;
  if (int status = adaptor->CreateSubpicture(subpicture, &count, &words); status != Success) {
    Xfree(subpicture);
    return status;
  }
  if (TooManyWords(count)) {
    Xfree(words);
    adaptor->DestroySubpicture(subpicture);
    Xfree(subpicture);
    return BadImplementation;
  }
  const uint32_t n = WordCount(count, words);
  auto reply = ReplyTo<xvmcCreateSubpictureReply>(client, n);
  reply.width_actual = subpicture->width;
  reply.height_actual = subpicture->height;
  reply.num_palette_entries = static_cast<uint16_t>(subpicture->numPaletteEntries);
  reply.entry_bytes = static_cast<uint16_t>(subpicture->entryBytes);
  std::memcpy(reply.component_order, subpicture->componentOrder, 4);
  WriteReplyToClient(client, sizeof(reply), &reply);
  WriteWords(client, n, words);
  context->refcnt++;
  AddResource(subpicture->id, XvMCRTSubpicture, subpicture);
  return client->closeException;
}

// DestroyContext, DestroySurface and DestroySubpicture.
template <RESTYPE* Type, int Error>
int ProcXvMCDestroy(ClientPtr client) {
  auto* stuff = RequestExact<xvmcIdReq>(client);
  if (!stuff) return BadLength;
  if (!LookupIDByType(stuff->id, *Type)) return Refuse(client, XvMCErrorBase + Error, stuff->id);
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

int ProcXvMCListSubpictureTypes(ClientPtr client) {
  auto* stuff = RequestExact<xvmcListSubpictureTypesReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  XvMCAdaptorRecord* adaptor = PortAdaptor(port);
  if (!adaptor) return BadMatch;
  XvMCSurfaceInfoRecord* surface = SurfaceType(adaptor, stuff->surface_type_id);
  if (!surface) return Refuse(client, BadMatch, stuff->surface_type_id);
  const XvMCImageIdList* list = surface->compatibleSubpictures;
  const int count = list && list->num > 0 ? list->num : 0;
  // Every listed format must be one the adaptor offers, checked before any
  // reply goes out.
  std::vector<xvImageFormatInfo> infos;
  for (int i = 0; i < count; i++) {
    const XvImageRecord* image = nullptr;
    for (int k = 0; k < adaptor->num_subpictures && !image; k++)
      if (adaptor->subpictures[k]->id == list->ids[i]) image = adaptor->subpictures[k];
    if (!image) return BadImplementation;
    infos.push_back(XvImageFormatInfo(*image));
  }
  auto reply = ReplyTo<xvmcCountReply>(client, static_cast<uint32_t>(32 * infos.size()));
  reply.num = static_cast<uint32_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (!infos.empty()) WriteToClient(client, static_cast<int>(infos.size() * sizeof(xvImageFormatInfo)), infos.data());
  return client->closeException;
}

// Clients of the other byte order cannot use the extension.
int RefuseSwapped(ClientRecord*) { return BadImplementation; }
template <typename Req>
consteval RequestSwap Unswappable() {
  // Assigned, not initialised: see ByFormatRequest.
  RequestSwap d;
  d = LengthOnlyRequest<Req>();
  d.fixup = RefuseSwapped;
  return d;
}

constexpr RequestRow xvmcRequests[] = {
    {xvmc_QueryVersion, ProcXvMCQueryVersion, Unswappable<xvmcQueryVersionReq>(),
     ReplyLayout<xvmcQueryVersionReply>("2l 16b")},
    {xvmc_ListSurfaceTypes, ProcXvMCListSurfaceTypes, Unswappable<xvmcIdReq>(),
     ReplyLayout<xvmcCountReply>("l 20b")},
    {xvmc_CreateContext, ProcXvMCCreateContext, Unswappable<xvmcCreateContextReq>(),
     ReplyLayout<xvmcCreateContextReply>("2s l 16b")},
    {xvmc_DestroyContext, ProcXvMCDestroy<&XvMCRTContext, XvMCBadContext>, Unswappable<xvmcIdReq>(), NoReply},
    {xvmc_CreateSurface, ProcXvMCCreateSurface, Unswappable<xvmcCreateSurfaceReq>(),
     ReplyLayout<xvmcCreateSurfaceReply>("24b")},
    {xvmc_DestroySurface, ProcXvMCDestroy<&XvMCRTSurface, XvMCBadSurface>, Unswappable<xvmcIdReq>(), NoReply},
    {xvmc_CreateSubpicture, ProcXvMCCreateSubpicture, Unswappable<xvmcCreateSubpictureReq>(),
     ReplyLayout<xvmcCreateSubpictureReply>("4s 16b")},
    {xvmc_DestroySubpicture, ProcXvMCDestroy<&XvMCRTSubpicture, XvMCBadSubpicture>, Unswappable<xvmcIdReq>(),
     NoReply},
    {xvmc_ListSubpictureTypes, ProcXvMCListSubpictureTypes, Unswappable<xvmcListSubpictureTypesReq>(),
     ReplyLayout<xvmcCountReply>("l 20b")},
};

void XvMCResetProc(ExtensionRecord*) {}

}  // namespace

int XvMCScreenInit(ScreenPtr screen, int count, XvMCAdaptorRecord* adaptors) {
  if (XvMCGeneration != serverGeneration) {
    XvMCScreenIndex = AllocateScreenPrivateIndex();
    if (XvMCScreenIndex < 0) return BadAlloc;
    XvMCGeneration = serverGeneration;
  }
  auto* rec = static_cast<XvMCScreenRecord*>(Xcalloc(sizeof(XvMCScreenRecord)));
  if (!rec) return BadAlloc;
  screen->devPrivates[XvMCScreenIndex].ptr = rec;
  WrapSlot(screen->wraps, screen->CloseScreen, rec->CloseScreen, XvMCCloseScreen);
  rec->num_adaptors = count;
  rec->adaptors = adaptors;
  return Success;
}

void XvMCExtensionInit() {
  // Only a generation in which some screen was set up has the extension.
  if (XvMCScreenIndex < 0 || XvMCGeneration != serverGeneration) return;
  XvMCRTContext = CreateNewResourceType(XvMCDestroyContextRes);
  XvMCRTSurface = CreateNewResourceType(XvMCDestroySurfaceRes);
  XvMCRTSubpicture = CreateNewResourceType(XvMCDestroySubpictureRes);
  if (!XvMCRTContext || !XvMCRTSurface || !XvMCRTSubpicture) return;
  ExtensionRecord* extension = AddExtension(XvMCName, 0, XvMCNumErrors, xvmcRequests, XvMCResetProc);
  if (!extension) return;
  XvMCReqCode = extension->base;
  XvMCEventBase = extension->eventBase;
  XvMCErrorBase = extension->errorBase;
}

XvImageRecord* XvMCFindXvImage(XvPortRecord* port, uint32_t id) {
  XvMCAdaptorRecord* adaptor = PortAdaptor(port);
  if (!adaptor) return nullptr;
  for (int i = 0; i < adaptor->num_subpictures; i++)
    if (adaptor->subpictures[i]->id == id) return adaptor->subpictures[i];
  return nullptr;
}
