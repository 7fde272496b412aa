// MIT-SHM: images in shared memory. A client attaches a segment it made
// (shmemu.h) under an ID of its own; image requests then name the segment and
// a byte offset instead of carrying the pixels. One record per attached
// segment id serves every client that attaches it; each use is checked
// against the segment's size and, when the segment is shrunk under the
// server, refused before anything is touched.
#include "extensions/shm/shm.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "dix/wrap.h"
#include "extensions/extinit.h"
#include "extensions/protocol/panoramix.h"
#include "extensions/protocol/panoramixdraw.h"
#include "extensions/shm/shmemu.h"
#include "fb/fb.h"
#include "os/access.h"
#include "os/os.h"
#include "proto/shmproto.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "windows/drawing/drawreq.h"
#include "windows/drawing/pixmap.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

RESTYPE ShmSegType = 0;
int BadShmSegCode = 0;
int ShmCompletionCode = 0;
int ShmReqCode = 0;

namespace {

// What the extension keeps per screen: its operations and preferred
// shared-pixmap format (registered by the screen's set-up, emptied at the end
// of each generation), and its wraps of the screen's procedures.
struct ShmScreenState {
  const ShmScreenOps* ops;
  int pixmapFormat;  // 0: no preference
  Wrap<DestroyPixmapProcPtr> DestroyPixmap;
  Wrap<CloseScreenProcPtr> CloseScreen;
};

ShmScreenState shmScreens[MAXSCREENS];
ShmSegmentRecord* Shmsegs = nullptr;
bool sharedPixmaps = false;
uint8_t pixmapFormat = ZPixmap;
// In a shared pixmap, the segment whose memory it uses; null elsewhere.
PrivateKey<ShmSegmentRecord> shmPixmapKey;

int BitsPerPixel(int depth) { return PixmapWidthPaddingInfo[depth].bitsPerPixel; }

// ---- Drawing from memory ----------------------------------------------------------------

// Copies the source rectangle of the in-memory image to the destination:
// plane 1 of a bitmap, the pixels of anything else.
void CopyFromImage(DrawablePtr source, DrawablePtr destination, GCPtr gc, unsigned format, int srcX, int srcY,
                   int srcWidth, int srcHeight, int dstX, int dstY) {
  RegionPtr exposed = format == XYBitmap ? gc->ops->CopyPlane(source, destination, gc, srcX, srcY, srcWidth,
                                                              srcHeight, dstX, dstY, 1)
                                         : gc->ops->CopyArea(source, destination, gc, srcX, srcY, srcWidth,
                                                             srcHeight, dstX, dstY);
  if (exposed) miRegionDestroy(exposed);
}

// Through a pixmap of the source rectangle's size: the image is put into it,
// then copied.
void miShmPutImage(DrawablePtr drawable, GCPtr gc, int depth, unsigned format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* data) {
  ScreenPtr screen = drawable->pScreen;
  GCPtr scratch = GetScratchGC(static_cast<unsigned>(depth), screen);
  if (!scratch) return;
  PixmapPtr pixmap = screen->CreatePixmap(screen, srcWidth, srcHeight, depth);
  if (!pixmap) {
    FreeScratchGC(scratch);
    return;
  }
  ValidateGC(&pixmap->drawable, scratch);
  scratch->ops->PutImage(&pixmap->drawable, scratch, depth, -srcX, -srcY, totalWidth, totalHeight, 0,
                         format == XYPixmap ? XYPixmap : ZPixmap, data);
  FreeScratchGC(scratch);
  CopyFromImage(&pixmap->drawable, drawable, gc, format, 0, 0, srcWidth, srcHeight, dstX, dstY);
  screen->DestroyPixmap(pixmap);
}

// Straight from the memory, wrapped in a scratch pixmap header: pixels and
// bitmaps; plane-by-plane images go the long way.
void fbShmPutImage(DrawablePtr drawable, GCPtr gc, int depth, unsigned format, int totalWidth, int totalHeight,
                   int srcX, int srcY, int srcWidth, int srcHeight, int dstX, int dstY, char* data) {
  if (format != ZPixmap && depth != 1) {
    miShmPutImage(drawable, gc, depth, format, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX, dstY,
                  data);
    return;
  }
  PixmapPtr header =
      GetScratchPixmapHeader(drawable->pScreen, totalWidth, totalHeight, depth, BitsPerPixel(depth),
                             static_cast<int>(PixmapBytePad(static_cast<uint64_t>(totalWidth), depth)), data);
  if (!header) return;
  CopyFromImage(&header->drawable, drawable, gc, format, srcX, srcY, srcWidth, srcHeight, dstX, dstY);
  FreeScratchPixmapHeader(header);
}

// An empty pixmap whose header is then pointed at the memory.
PixmapPtr fbShmCreatePixmap(ScreenPtr screen, int width, int height, int depth, char* data) {
  PixmapPtr pixmap = screen->CreatePixmap(screen, 0, 0, screen->rootDepth);
  if (!pixmap) return nullptr;
  if (!screen->ModifyPixmapHeader(pixmap, width, height, depth, BitsPerPixel(depth),
                                  static_cast<int>(PixmapBytePad(static_cast<uint64_t>(width), depth)), data)) {
    screen->DestroyPixmap(pixmap);
    return nullptr;
  }
  return pixmap;
}

constexpr ShmScreenOps fbFuncs = {fbShmCreatePixmap, fbShmPutImage};
constexpr ShmScreenOps miFuncs = {nullptr, miShmPutImage};

// ---- Segments ---------------------------------------------------------------------------

// The resource type's delete procedure, and the end of a shared pixmap's use:
// the last user detaches the memory.
int ShmDetachSegment(void* value, XID) {
  auto* record = static_cast<ShmSegmentRecord*>(value);
  if (--record->refcnt > 0) return Success;
  XShmEmulatedShmdt(record->addr);
  for (ShmSegmentRecord** link = &Shmsegs; *link; link = &(*link)->next)
    if (*link == record) {
      *link = record->next;
      break;
    }
  Xfree(record);
  return Success;
}

// Whether the client may attach a segment of this status: root always; else
// the owner's, group's or others' bits, as System V decides, read for a
// read-only attach and read and write otherwise. The client's user and group
// come from the connection's peer credentials; without them only the
// others' bits count.
bool ClientMayAttach(ClientPtr client, const shmid_ds& status, bool readOnly) {
  const unsigned mode = status.shm_perm.mode;
  const unsigned wanted = readOnly ? 04 : 06;
  int uid = -1, gid = -1;
  if (LocalClientCred(client, &uid, &gid) == -1) return (mode & wanted) == wanted;
  if (uid == 0) return true;
  unsigned shift = 0;
  if (static_cast<uid_t>(uid) == status.shm_perm.uid || static_cast<uid_t>(uid) == status.shm_perm.cuid)
    shift = 6;
  else if (static_cast<gid_t>(gid) == status.shm_perm.gid || static_cast<gid_t>(gid) == status.shm_perm.cgid)
    shift = 3;
  return ((mode >> shift) & wanted) == wanted;
}

// The segment a request names, or null with BadShmSeg's value set.
ShmSegmentRecord* FindSegment(ClientPtr client, XID shmseg) {
  auto* record = static_cast<ShmSegmentRecord*>(LookupIDByType(shmseg, ShmSegType));
  if (!record) client->errorValue = shmseg;
  return record;
}

// The offset must be a multiple of 4 inside the segment, and a segment the
// request writes into must be writable.
int CheckOffset(ClientPtr client, const ShmSegmentRecord* record, uint32_t offset, bool writes) {
  if (offset % 4 != 0 || offset > static_cast<uint32_t>(record->size)) {
    client->errorValue = offset;
    return BadValue;
  }
  if (writes && !record->writable) return BadAccess;
  return Success;
}

// The bytes the request touches must lie inside the segment, and still have
// its memory behind them (a client may have shrunk its object). 64-bit: no
// sum wraps.
int CheckSize(const ShmSegmentRecord* record, uint32_t offset, uint64_t bytes) {
  const uint64_t end = uint64_t{offset} + bytes;
  if (end > static_cast<uint64_t>(record->size)) return BadAccess;
  if (bytes && !ShmEmulatedBacked(record->addr, end)) return BadAccess;
  return Success;
}

// The segment and offset of an image request, checked; null with the error
// in *status.
ShmSegmentRecord* SegmentAt(ClientPtr client, XID shmseg, uint32_t offset, bool writes, int* status) {
  ShmSegmentRecord* record = FindSegment(client, shmseg);
  if (!record) {
    *status = BadShmSegCode;
    return nullptr;
  }
  *status = CheckOffset(client, record, offset, writes);
  return *status == Success ? record : nullptr;
}

// ---- Requests ---------------------------------------------------------------------------

int ProcShmQueryVersion(ClientPtr client) {
  if (!RequestExact<xShmQueryVersionReq>(client)) return BadLength;
  xShmQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sharedPixmaps = sharedPixmaps;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = ShmMajorVersion;
  reply.minorVersion = ShmMinorVersion;
  reply.uid = static_cast<uint16_t>(geteuid());
  reply.gid = static_cast<uint16_t>(getegid());
  reply.pixmapFormat = pixmapFormat;
  return SendReply(client, reply);
}

// Whether the segment's name still names the object mapped at addr, and
// its owner and mode admit the client.
bool MayAttach(ClientPtr client, const uint8_t* addr, int32_t shmid, bool readOnly) {
  shmid_ds status{};
  return ShmEmulatedCurrentStatus(addr, shmid, &status) && ClientMayAttach(client, status, readOnly);
}

int ProcShmAttach(ClientPtr client) {
  auto* stuff = RequestExact<xShmAttachReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->shmseg, client)) {
    client->errorValue = stuff->shmseg;
    return BadIDChoice;
  }
  if (stuff->readOnly > 1) {
    client->errorValue = stuff->readOnly;
    return BadValue;
  }
  const bool readOnly = stuff->readOnly;
  const auto shmid = static_cast<int32_t>(stuff->shmid);
  // A record is shared only while the id still names the object it mapped:
  // a name removed and taken by another object is another segment, whose
  // owner must not reach the first one's memory.
  shmid_ds status{};
  ShmSegmentRecord* record = Shmsegs;
  while (record && !(record->shmid == shmid && ShmEmulatedCurrentStatus(record->addr, shmid, &status)))
    record = record->next;
  if (record) {
    if (!readOnly && !record->writable) return BadAccess;
    if (!ClientMayAttach(client, status, readOnly)) return BadAccess;
    record->refcnt++;
  } else {
    record = static_cast<ShmSegmentRecord*>(Xcalloc(sizeof(ShmSegmentRecord)));
    if (!record) return BadAlloc;
    auto* addr = static_cast<uint8_t*>(XShmEmulatedShmat(shmid, nullptr, readOnly ? SHM_RDONLY : 0));
    if (addr == reinterpret_cast<uint8_t*>(-1)) {
      Xfree(record);
      return BadAccess;
    }
    if (!MayAttach(client, addr, shmid, readOnly)) {
      XShmEmulatedShmdt(addr);
      Xfree(record);
      return BadAccess;
    }
    // The size the attach checked against the object: a header the client
    // rewrites afterwards cannot move the end of the segment.
    *record = ShmSegmentRecord{Shmsegs, shmid, 1, addr, !readOnly, ShmEmulatedSize(addr)};
    Shmsegs = record;
  }
  // On failure the resource layer has run ShmDetachSegment.
  if (!AddResource(stuff->shmseg, ShmSegType, record)) return BadAlloc;
  return client->closeException;
}

int ProcShmDetach(ClientPtr client) {
  auto* stuff = RequestExact<xShmDetachReq>(client);
  if (!stuff) return BadLength;
  if (!FindSegment(client, stuff->shmseg)) return BadShmSegCode;
  FreeResource(stuff->shmseg, RT_NONE);
  return client->closeException;
}

void SendCompletion(ClientPtr client, XID drawable, XID shmseg, uint32_t offset) {
  xShmCompletionEvent event{};
  event.type = static_cast<uint8_t>(ShmCompletionCode);
  event.sequenceNumber = static_cast<uint16_t>(client->sequence);
  event.drawable = drawable;
  event.minorEvent = X_ShmPutImage;
  event.majorEvent = static_cast<uint8_t>(ShmReqCode);
  event.shmseg = shmseg;
  event.offset = offset;
  WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&event));
}

void SShmCompletionEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xShmCompletionEvent>("l s 2b 2l 12b");
  SwapEventCopy(from, to, layout);
}

int ProcShmPutImage(ClientPtr client) {
  auto* stuff = RequestExact<xShmPutImageReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  int status;
  ShmSegmentRecord* record = SegmentAt(client, stuff->shmseg, stuff->offset, false, &status);
  if (!record) return status;
  if (stuff->sendEvent > 1) {
    client->errorValue = stuff->sendEvent;
    return BadValue;
  }
  const uint64_t totalWidth = stuff->totalWidth;
  uint64_t rowBytes;
  switch (stuff->format) {
    case XYBitmap:
      if (stuff->depth != 1) return BadMatch;
      rowBytes = PixmapBytePad(totalWidth, 1);
      break;
    case XYPixmap:
      if (stuff->depth != drawable->depth) return BadMatch;
      rowBytes = PixmapBytePad(totalWidth, 1) * stuff->depth;
      break;
    case ZPixmap:
      if (stuff->depth != drawable->depth) return BadMatch;
      rowBytes = PixmapBytePad(totalWidth, stuff->depth);
      break;
    default:
      client->errorValue = stuff->format;
      return BadValue;
  }
  if (int size = CheckSize(record, stuff->offset, rowBytes * stuff->totalHeight); size != Success) return size;
  // 32-bit sums of 16-bit values: no overflow.
  const uint32_t srcX = stuff->srcX, srcY = stuff->srcY;
  if (srcX > stuff->totalWidth) {
    client->errorValue = srcX;
    return BadValue;
  }
  if (srcY > stuff->totalHeight) {
    client->errorValue = srcY;
    return BadValue;
  }
  if (srcX + stuff->srcWidth > stuff->totalWidth) {
    client->errorValue = stuff->srcWidth;
    return BadValue;
  }
  if (srcY + stuff->srcHeight > stuff->totalHeight) {
    client->errorValue = stuff->srcHeight;
    return BadValue;
  }

  char* image = reinterpret_cast<char*>(record->addr + stuff->offset);
  const bool wholeRows = srcX + stuff->srcWidth == stuff->totalWidth;
  const bool direct =
      wholeRows && (stuff->format == ZPixmap
                        ? srcX == 0
                        : srcX < static_cast<uint32_t>(screenInfo.bitmapScanlinePad) &&
                              (stuff->format == XYBitmap || (srcY == 0 && stuff->srcHeight == stuff->totalHeight)));
  if (direct) {
    // The rows' bits from srcX on: srcWidth pixels after a left pad of srcX,
    // which ends where each row ends.
    gc->ops->PutImage(drawable, gc, stuff->depth, stuff->dstX, stuff->dstY, stuff->srcWidth, stuff->srcHeight,
                      static_cast<int>(srcX), stuff->format, image + rowBytes * srcY);
  } else {
    shmScreens[drawable->pScreen->myNum].ops->PutImage(drawable, gc, stuff->depth, stuff->format, stuff->totalWidth,
                                                       stuff->totalHeight, static_cast<int>(srcX),
                                                       static_cast<int>(srcY), stuff->srcWidth, stuff->srcHeight,
                                                       stuff->dstX, stuff->dstY, image);
  }
  if (stuff->sendEvent) SendCompletion(client, stuff->drawable, stuff->shmseg, stuff->offset);
  return client->closeException;
}

// The reply to GetImage: the image is in the segment already.
int SendImageReply(ClientPtr client, int depth, VisualID visual, uint64_t bytes) {
  xShmGetImageReply reply{};
  reply.type = X_Reply;
  reply.depth = static_cast<uint8_t>(depth);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.visual = visual;
  reply.size = static_cast<uint32_t>(bytes);
  return SendReply(client, reply);
}

// CreatePixmap's checks: the new ID, the drawable whose screen the pixmap
// is for, the size and depth, and the segment's bytes the pixmap covers.
// The segment, or null with the error in *status.
ShmSegmentRecord* PixmapSegment(ClientPtr client, const xShmCreatePixmapReq* stuff, DrawablePtr* drawable,
                                int* status) {
  client->errorValue = stuff->pid;
  *status = BadImplementation;
  if (!sharedPixmaps) return nullptr;
  *status = BadIDChoice;
  if (!LegalNewID(stuff->pid, client)) return nullptr;
  *drawable = static_cast<DrawablePtr>(
      SecurityLookupIDByClass(client, stuff->drawable, RC_DRAWABLE, SecurityUnknownAccess));
  if (!*drawable) {
    client->errorValue = stuff->drawable;
    *status = BadDrawable;
    return nullptr;
  }
  ShmSegmentRecord* record = SegmentAt(client, stuff->shmseg, stuff->offset, true, status);
  if (!record) return nullptr;
  *status = CheckNewPixmap(client, (*drawable)->pScreen, stuff->width, stuff->height, stuff->depth);
  if (*status != Success) return nullptr;
  const uint64_t bytes = PixmapBytePad(stuff->width, stuff->depth) * stuff->height;
  *status = CheckSize(record, stuff->offset, bytes);
  if (*status != Success) return nullptr;
  return record;
}

// A pixmap of `screen` over the segment's memory, with the ID `id`; it
// holds a use of the segment. Null without memory.
PixmapPtr CreateSegmentPixmap(ScreenPtr screen, ShmSegmentRecord* record, const xShmCreatePixmapReq* stuff, XID id) {
  PixmapPtr pixmap = shmScreens[screen->myNum].ops->CreatePixmap(screen, stuff->width, stuff->height, stuff->depth,
                                                                 reinterpret_cast<char*>(record->addr + stuff->offset));
  if (!pixmap) return nullptr;
  shmPixmapKey.Set(pixmap, record);
  record->refcnt++;
  pixmap->drawable.serialNumber = NextSerialNumber();
  pixmap->drawable.id = id;
  return pixmap;
}

int ProcShmGetImage(ClientPtr client) {
  auto* stuff = RequestExact<xShmGetImageReq>(client);
  if (!stuff) return BadLength;
  if (stuff->format != XYPixmap && stuff->format != ZPixmap) {
    client->errorValue = stuff->format;
    return BadValue;
  }
  auto* drawable = static_cast<DrawablePtr>(
      SecurityLookupIDByClass(client, stuff->drawable, RC_DRAWABLE, SecurityUnknownAccess));
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  int status;
  ShmSegmentRecord* record = SegmentAt(client, stuff->shmseg, stuff->offset, true, &status);
  if (!record) return status;

  VisualID visual = None;
  if (int area = CheckImageArea(drawable, stuff->x, stuff->y, stuff->width, stuff->height, &visual); area != Success)
    return area;
  const int depth = drawable->depth;
  const ImageRows rows = GetImageRows(stuff->format, depth, stuff->width, stuff->planeMask);
  const uint64_t rowBytes = rows.rowBytes;
  const uint64_t planeBytes = rowBytes * stuff->height;  // of one plane, or of the whole ZPixmap image
  const uint64_t bytes = planeBytes * static_cast<uint64_t>(rows.planes);
  if (int size = CheckSize(record, stuff->offset, bytes); size != Success) return size;

  RegionPtr censor = nullptr;
  if (!MakeImageCensor(client, drawable, &censor)) return BadAlloc;
  // Reads one plane (or the whole ZPixmap image) into the segment, and
  // blanks what an untrusted client may not see.
  auto read = [&](Mask planes, char* out) {
    drawable->pScreen->GetImage(drawable, stuff->x, stuff->y, stuff->width, stuff->height, stuff->format, planes,
                                out);
    if (censor)
      SecurityCensorImage(client, censor, static_cast<long>(rowBytes), drawable, stuff->x, stuff->y, stuff->width,
                          stuff->height, stuff->format, out);
  };
  char* out = reinterpret_cast<char*>(record->addr + stuff->offset);
  if (bytes && stuff->format == ZPixmap) {
    read(stuff->planeMask, out);
  } else if (bytes) {
    for (int plane = depth - 1; plane >= 0; plane--) {
      const Mask bit = Mask{1} << plane;
      if (!(stuff->planeMask & bit)) continue;
      read(bit, out);
      out += planeBytes;
    }
  }
  if (censor) miRegionDestroy(censor);

  return SendImageReply(client, depth, visual, bytes);
}

int ProcShmCreatePixmap(ClientPtr client) {
  auto* stuff = RequestExact<xShmCreatePixmapReq>(client);
  if (!stuff) return BadLength;
  int status;
  DrawablePtr drawable;
  ShmSegmentRecord* record = PixmapSegment(client, stuff, &drawable, &status);
  if (!record) return status;
  PixmapPtr pixmap = CreateSegmentPixmap(drawable->pScreen, record, stuff, stuff->pid);
  if (!pixmap) return BadAlloc;
  // On failure the resource layer has destroyed the pixmap, which gave its
  // use of the segment back.
  if (!AddResource(stuff->pid, RT_PIXMAP, pixmap)) return BadAlloc;
  return client->closeException;
}


// ---- On the combined screen -------------------------------------------------------------
// While XINERAMA joins the screens, images are put on every screen's copy of
// a logical drawable (one completion event per request), read from all the
// screens a rectangle of the combined root covers, and shared pixmaps are
// made once per screen over the same memory.

bool IsLogicalRoot(const PanoramiXResource* record) { return record->type == XRT_WINDOW && record->u.win.root; }

int XineramaShmPutImage(ClientPtr client) {
  auto* stuff = RequestExact<xShmPutImageReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* draw =
      PanoramiXFindLogical(client, stuff->drawable, XRC_DRAWABLE, true, SecurityWriteAccess, BadDrawable, &status);
  if (!draw) return status;
  PanoramiXResource* gc = PanoramiXFindLogical(client, stuff->gc, XRT_GC, false, SecurityReadAccess, BadGC, &status);
  if (!gc) return status;
  const bool isRoot = IsLogicalRoot(draw);
  const int16_t x = stuff->dstX, y = stuff->dstY;
  const uint8_t sendEvent = stuff->sendEvent;
  int result = Success;
  for (int s = 0; s < PanoramiXNumScreens && result == Success; s++) {
    stuff->drawable = draw->info[s];
    stuff->gc = gc->info[s];
    if (isRoot) {
      stuff->dstX = static_cast<int16_t>(x - panoramiXdataPtr[s].x);
      stuff->dstY = static_cast<int16_t>(y - panoramiXdataPtr[s].y);
    }
    stuff->sendEvent = s == 0 ? sendEvent : 0;
    result = ProcShmPutImage(client);
  }
  return result;
}

int XineramaShmGetImage(ClientPtr client) {
  auto* stuff = RequestExact<xShmGetImageReq>(client);
  if (!stuff) return BadLength;
  if (stuff->format != XYPixmap && stuff->format != ZPixmap) {
    client->errorValue = stuff->format;
    return BadValue;
  }
  int status = Success;
  PanoramiXResource* draw =
      PanoramiXFindLogical(client, stuff->drawable, XRC_DRAWABLE, true, SecurityReadAccess, BadDrawable, &status);
  if (!draw) return status;
  if (draw->type == XRT_PIXMAP) return ProcShmGetImage(client);

  DrawablePtr drawables[MAXSCREENS] = {};
  auto lookUp = [&](int s) {
    drawables[s] = static_cast<DrawablePtr>(
        SecurityLookupIDByClass(client, draw->info[s], RC_DRAWABLE, SecurityReadAccess));
    if (!drawables[s]) {
      client->errorValue = draw->info[s];
      return BadDrawable;
    }
    return drawables[s]->type == UNDRAWABLE_WINDOW ? BadMatch : Success;
  };
  if (int found = lookUp(0); found != Success) return found;
  ShmSegmentRecord* record = SegmentAt(client, stuff->shmseg, stuff->offset, true, &status);
  if (!record) return status;

  // 64-bit sums: no wrapping.
  const bool isRoot = IsLogicalRoot(draw);
  const int64_t x = stuff->x, y = stuff->y, w = stuff->width, h = stuff->height;
  auto* window = reinterpret_cast<WindowPtr>(drawables[0]);
  if (isRoot) {
    if (x < 0 || x + w > PanoramiXPixWidth || y < 0 || y + h > PanoramiXPixHeight) return BadMatch;
  } else {
    const int64_t ax = panoramiXdataPtr[0].x + drawables[0]->x + x;
    const int64_t ay = panoramiXdataPtr[0].y + drawables[0]->y + y;
    const int64_t border = window->borderWidth;
    if (ax < 0 || ax + w > PanoramiXPixWidth || ay < 0 || ay + h > PanoramiXPixHeight || x < -border ||
        x + w > drawables[0]->width + border || y < -border || y + h > drawables[0]->height + border)
      return BadMatch;
  }
  for (int s = 1; s < PanoramiXNumScreens; s++)
    if (int found = lookUp(s); found != Success) return found;

  const int depth = drawables[0]->depth;
  const ImageRows rows = GetImageRows(stuff->format, depth, stuff->width, stuff->planeMask);
  const uint64_t planeBytes = rows.rowBytes * stuff->height;
  const uint64_t bytes = planeBytes * static_cast<uint64_t>(rows.planes);
  if (int size = CheckSize(record, stuff->offset, bytes); size != Success) return size;

  char* out = reinterpret_cast<char*>(record->addr + stuff->offset);
  const int pitch = static_cast<int>(rows.rowBytes);
  if (bytes && stuff->format == ZPixmap) {
    XineramaGetImageData(drawables, stuff->x, stuff->y, stuff->width, stuff->height, ZPixmap, stuff->planeMask,
                         out, pitch, isRoot);
  } else if (bytes) {
    for (int plane = depth - 1; plane >= 0; plane--) {
      const Mask bit = Mask{1} << plane;
      if (!(stuff->planeMask & bit)) continue;
      std::memset(out, 0, planeBytes);
      XineramaGetImageData(drawables, stuff->x, stuff->y, stuff->width, stuff->height, XYPixmap, bit, out, pitch,
                           isRoot);
      out += planeBytes;
    }
  }

  return SendImageReply(client, depth, wVisual(window), bytes);
}

int XineramaShmCreatePixmap(ClientPtr client) {
  auto* stuff = RequestExact<xShmCreatePixmapReq>(client);
  if (!stuff) return BadLength;
  int status;
  DrawablePtr drawable;
  ShmSegmentRecord* record = PixmapSegment(client, stuff, &drawable, &status);
  if (!record) return status;

  PanoramiXResource* logical = PanoramiXNewLogical(client, stuff->pid, XRT_PIXMAP);
  if (!logical) return BadAlloc;
  logical->u.shared = true;
  for (int s = 0; s < PanoramiXNumScreens; s++) {
    PixmapPtr pixmap = CreateSegmentPixmap(screenInfo.screens[s], record, stuff, logical->info[s]);
    // On failure the resource layer has destroyed the pixmap.
    const bool added = pixmap && AddResource(logical->info[s], RT_PIXMAP, pixmap);
    if (!added) {
      for (int done = 0; done < s; done++) FreeResource(logical->info[done], RT_NONE);
      Xfree(logical);
      return BadAlloc;
    }
  }
  // On failure the resource layer has freed the record; the screens'
  // pixmaps go with it.
  if (!AddResource(stuff->pid, XRT_PIXMAP, logical)) {
    for (int s = 0; s < PanoramiXNumScreens; s++) FreeResource(logical->info[s], RT_NONE);
    return BadAlloc;
  }
  return client->closeException;
}

template <ProcFunc Plain, ProcFunc Combined>
int ShmEntry(ClientPtr client) {
  return noPanoramiXExtension ? Plain(client) : Combined(client);
}

constexpr RequestRow shmRequests[] = {
    {X_ShmQueryVersion, ProcShmQueryVersion, ExactRequest<xShmQueryVersionReq>(""),
     ReplyLayout<xShmQueryVersionReply>("4s b 15b")},
    {X_ShmAttach, ProcShmAttach, ExactRequest<xShmAttachReq>("2l 4b"), NoReply},
    {X_ShmDetach, ProcShmDetach, ExactRequest<xShmDetachReq>("l"), NoReply},
    {X_ShmPutImage, ShmEntry<ProcShmPutImage, XineramaShmPutImage>, ExactRequest<xShmPutImageReq>("2l 8s 4b 2l"),
     NoReply},
    {X_ShmGetImage, ShmEntry<ProcShmGetImage, XineramaShmGetImage>, ExactRequest<xShmGetImageReq>("l 4s l 4b 2l"),
     ReplyLayout<xShmGetImageReply>("2l 16b")},
    {X_ShmCreatePixmap, ShmEntry<ProcShmCreatePixmap, XineramaShmCreatePixmap>,
     ExactRequest<xShmCreatePixmapReq>("2l 2s 4b 2l"), NoReply},
};

// ---- Screen wrappers --------------------------------------------------------------------

// A shared pixmap's last reference gives its use of the segment back, after
// the pixmap itself is gone.
bool ShmDestroyPixmap(PixmapPtr pixmap) {
  ScreenPtr screen = pixmap->drawable.pScreen;
  ShmSegmentRecord* record = pixmap->refcnt == 1 ? shmPixmapKey.Get(pixmap) : nullptr;
  bool destroyed;
  {
    Unwrapped below(shmScreens[screen->myNum].DestroyPixmap);
    destroyed = screen->DestroyPixmap(pixmap);
  }
  if (record) ShmDetachSegment(record, None);
  return destroyed;
}

bool ShmCloseScreen(int index, ScreenPtr screen) {
  ShmScreenState& state = shmScreens[index];
  UnwrapSlot(screen->wraps, state.DestroyPixmap);
  UnwrapSlot(screen->wraps, state.CloseScreen);
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

// The end of a generation: every screen registers again in the next.
void ShmResetProc(ExtensionRecord*) {
  for (ShmScreenState& state : shmScreens) {
    state.ops = nullptr;
    state.pixmapFormat = 0;
  }
}

// A screen the framebuffer renderer set up draws straight from memory.
bool IsFbScreen(ScreenPtr screen) {
  const int index = fbGetScreenPrivateIndex();
  return index >= 0 && index < screenPrivateCount && screen->devPrivates[index].ptr;
}

}  // namespace

void ShmRegisterFuncs(ScreenPtr screen, const ShmScreenOps* ops) { shmScreens[screen->myNum].ops = ops; }

void ShmSetPixmapFormat(ScreenPtr screen, int format) { shmScreens[screen->myNum].pixmapFormat = format; }

void ShmRegisterFbFuncs(ScreenPtr screen) { ShmRegisterFuncs(screen, &fbFuncs); }

void ShmExtensionInit() {
  sharedPixmaps = true;
  int format = shmScreens[0].pixmapFormat;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    ShmScreenState& state = shmScreens[i];
    if (!state.ops && IsFbScreen(screen)) ShmRegisterFbFuncs(screen);
    if (!state.ops) state.ops = &miFuncs;
    if (!state.ops->CreatePixmap) sharedPixmaps = false;
    if (state.pixmapFormat && state.pixmapFormat != format) {
      sharedPixmaps = false;
      format = 0;
    }
  }
  pixmapFormat = static_cast<uint8_t>(format ? format : ZPixmap);
  if (sharedPixmaps) {
    shmPixmapKey.index = AllocatePixmapPrivateIndex();
    for (int i = 0; i < screenInfo.numScreens; i++)
      if (shmPixmapKey.index < 0 || !AllocatePixmapPrivate(screenInfo.screens[i], shmPixmapKey.index, 0)) return;
    for (int i = 0; i < screenInfo.numScreens; i++) {
      ScreenPtr screen = screenInfo.screens[i];
      ShmScreenState& state = shmScreens[i];
      WrapSlot(screen->wraps, screen->DestroyPixmap, state.DestroyPixmap, ShmDestroyPixmap);
      WrapSlot(screen->wraps, screen->CloseScreen, state.CloseScreen, ShmCloseScreen);
    }
  }
  ShmSegType = CreateNewResourceType(ShmDetachSegment);
  if (!ShmSegType) return;
  ExtensionRecord* extension = AddExtension(ShmExtensionName, ShmNumberEvents, ShmNumberErrors, shmRequests,
                                            ShmResetProc);
  if (!extension) return;
  ShmReqCode = extension->base;
  ShmCompletionCode = extension->eventBase + ShmCompletion;
  BadShmSegCode = extension->errorBase + BadShmSeg;
  EventSwapVector[ShmCompletionCode] = SShmCompletionEvent;
}
