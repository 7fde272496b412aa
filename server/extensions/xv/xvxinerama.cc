// XVideo on the combined screen: every adaptor port of screen 0 that takes
// input gets a logical port naming the matching port of each other screen,
// and the requests that put video or images into a drawable, stop it or set
// a port attribute are run once per screen with that screen's drawable,
// port and GC, from the last screen down to screen 0.
#include <cstring>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "extensions/protocol/panoramix.h"
#include "extensions/xv/xv.h"
#include "os/os.h"
#include "proto/xvproto.h"

RESTYPE XvXRTPort = 0;
bool XvXineramaReplaying = false;

namespace {

uint32_t XineramifiedGeneration = 0;

bool HasColorKey(const XvAdaptorRecord& adaptor) {
  for (int a = 0; a < adaptor.nAttributes; a++)
    if (adaptor.attributes[a].name && std::strcmp(adaptor.attributes[a].name, "XV_COLORKEY") == 0) return true;
  return false;
}

bool OffersImages(const XvAdaptorRecord& adaptor) { return (adaptor.type & XvImageMask) && adaptor.nImages > 0; }

// The adaptor of another screen that stands in for one of screen 0: the
// first of the same name; else, for an image adaptor, the first image
// adaptor alike in having a colour key, else any image adaptor.
const XvAdaptorRecord* MatchingAdaptor(const XvAdaptorRecord& first, const XvScreenRecord* other) {
  for (int a = 0; a < other->nAdaptors; a++)
    if (first.name && other->adaptors[a].name && std::strcmp(first.name, other->adaptors[a].name) == 0)
      return &other->adaptors[a];
  if (!OffersImages(first)) return nullptr;
  const bool overlay = HasColorKey(first);
  for (int a = 0; a < other->nAdaptors; a++)
    if (OffersImages(other->adaptors[a]) && HasColorKey(other->adaptors[a]) == overlay) return &other->adaptors[a];
  for (int a = 0; a < other->nAdaptors; a++)
    if (OffersImages(other->adaptors[a])) return &other->adaptors[a];
  return nullptr;
}

int BadPort() { return XvErrorBase + XvBadPort; }

// The handler of a minor opcode in the extension's table.
ProcFunc XvPlainHandler(uint8_t minor) {
  int count = 0;
  const RequestRow* rows = XvRequestTable(&count);
  for (int r = 0; r < count; r++)
    if (rows[r].opcode == minor) return rows[r].proc;
  return nullptr;
}

// Runs the plain handler with the forms switched off; the handler reads the
// request as the caller rewrote it.
int RunPlain(ClientPtr client, uint8_t minor) {
  ProcFunc plain = XvPlainHandler(minor);
  if (!plain) return BadImplementation;
  XvXineramaReplaying = true;
  const int result = plain(client);
  XvXineramaReplaying = false;
  return result;
}

// The drawing forms: PutVideo, PutStill, PutImage and ShmPutImage.
template <typename Req, size_t MinUnits, bool Exact>
int XineramaXvDraw(ClientPtr client) {
  auto* stuff = RequestAtLeast<Req>(client);
  if (!stuff || client->requestLength < MinUnits || (Exact && client->requestLength != MinUnits)) return BadLength;
  int status = Success;
  PanoramiXResource* draw =
      PanoramiXFindLogical(client, stuff->drawable, XRC_DRAWABLE, true, SecurityWriteAccess, BadDrawable, &status);
  if (!draw) return status;
  PanoramiXResource* gc = PanoramiXFindLogical(client, stuff->gc, XRT_GC, false, SecurityReadAccess, BadGC, &status);
  if (!gc) return status;
  PanoramiXResource* port =
      PanoramiXFindLogical(client, stuff->port, XvXRTPort, false, SecurityReadAccess, BadPort(), &status);
  if (!port) return status;
  const bool isRoot = draw->type == XRT_WINDOW && draw->u.win.root;
  const int16_t x = stuff->drw_x, y = stuff->drw_y;
  const uint8_t minor = stuff->xvReqType;
  uint8_t sendEvent = 0;
  if constexpr (requires { stuff->send_event; }) sendEvent = stuff->send_event;
  int result = Success;
  for (int s = PanoramiXNumScreens - 1; s >= 0; s--) {
    if (!port->info[s]) continue;
    stuff->drawable = draw->info[s];
    stuff->port = port->info[s];
    stuff->gc = gc->info[s];
    stuff->drw_x = static_cast<int16_t>(isRoot ? x - panoramiXdataPtr[s].x : x);
    stuff->drw_y = static_cast<int16_t>(isRoot ? y - panoramiXdataPtr[s].y : y);
    if constexpr (requires { stuff->send_event; }) stuff->send_event = s == 0 ? sendEvent : 0;
    result = RunPlain(client, minor);
  }
  return result;
}

int XineramaXvStopVideo(ClientPtr client) {
  auto* stuff = RequestExact<xvStopVideoReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* draw =
      PanoramiXFindLogical(client, stuff->drawable, XRC_DRAWABLE, true, SecurityWriteAccess, BadDrawable, &status);
  if (!draw) return status;
  PanoramiXResource* port =
      PanoramiXFindLogical(client, stuff->port, XvXRTPort, false, SecurityReadAccess, BadPort(), &status);
  if (!port) return status;
  int result = Success;
  for (int s = PanoramiXNumScreens - 1; s >= 0; s--) {
    if (!port->info[s]) continue;
    stuff->drawable = draw->info[s];
    stuff->port = port->info[s];
    result = RunPlain(client, xv_StopVideo);
  }
  return result;
}

int XineramaXvSetPortAttribute(ClientPtr client) {
  auto* stuff = RequestExact<xvSetPortAttributeReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* port =
      PanoramiXFindLogical(client, stuff->port, XvXRTPort, false, SecurityReadAccess, BadPort(), &status);
  if (!port) return status;
  int result = Success;
  for (int s = PanoramiXNumScreens - 1; s >= 0; s--) {
    if (!port->info[s]) continue;
    stuff->port = port->info[s];
    result = RunPlain(client, xv_SetPortAttribute);
  }
  return result;
}

}  // namespace

bool XineramifyXv() {
  if (noPanoramiXExtension || XvScreenIndex < 0 || XineramifiedGeneration == serverGeneration) return true;
  XineramifiedGeneration = serverGeneration;
  XvXRTPort = CreateNewResourceType(XineramaDeleteResource);
  if (!XvXRTPort) return true;
  XvScreenRecord* first = XvScreenOf(screenInfo.screens[0]);
  for (int a = 0; first && a < first->nAdaptors; a++) {
    const XvAdaptorRecord& adaptor = first->adaptors[a];
    if (!(adaptor.type & XvInputMask)) continue;
    const XvAdaptorRecord* matches[MAXSCREENS] = {&adaptor};
    for (int s = 1; s < PanoramiXNumScreens; s++) {
      const XvScreenRecord* other = XvScreenOf(screenInfo.screens[s]);
      matches[s] = other ? MatchingAdaptor(adaptor, other) : nullptr;
    }
    for (int i = 0; i < adaptor.nPorts; i++) {
      auto* port = static_cast<PanoramiXResource*>(Xcalloc(sizeof(PanoramiXResource)));
      if (!port) break;
      port->type = XvXRTPort;
      for (int s = 0; s < PanoramiXNumScreens; s++)
        port->info[s] = matches[s] && matches[s]->nPorts > i ? matches[s]->baseId + static_cast<XID>(i) : 0;
      // On failure the resource layer has freed the record.
      AddResource(port->info[0], XvXRTPort, port);
    }
  }
  XvXineramaForms[xv_PutVideo] = XineramaXvDraw<xvPutVideoReq, 8, false>;
  XvXineramaForms[xv_PutStill] = XineramaXvDraw<xvPutVideoReq, 8, false>;
  XvXineramaForms[xv_StopVideo] = XineramaXvStopVideo;
  XvXineramaForms[xv_SetPortAttribute] = XineramaXvSetPortAttribute;
  XvXineramaForms[xv_PutImage] = XineramaXvDraw<xvPutImageReq, 10, false>;
  XvXineramaForms[xv_ShmPutImage] = XineramaXvDraw<xvShmPutImageReq, 13, true>;
  return true;
}
