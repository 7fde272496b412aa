// The requests that move pixels: ClearArea, CopyArea, CopyPlane,
// PolyFillRectangle, PutImage and GetImage. Each checks its length, then
// its values, then its objects, and hands the work to the screen's or the
// GC's procedure.
#include "windows/drawing/drawreq.h"

#include <algorithm>
#include <cstring>

#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "dix/hooks.h"
#include "regions/region.h"
#include "os/output.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

namespace {

bool Trusted(const ClientRecord* client) { return client->trustLevel == XSecurityClientTrusted; }

// A drawable read by a request (a copy's source, GetImage): the client's
// cached one when the ID matches, else any drawable with read access.
// InputOnly windows are found too, so that the caller can refuse them.
DrawablePtr LookupSourceDrawable(ClientPtr client, XID id) {
  if (id != INVALID && Trusted(client) && client->lastDrawableId == id) return client->lastDrawable;
  return static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, SecurityReadAccess));
}

// The source of CopyArea and CopyPlane: the destination itself when the IDs
// are equal. Null with the error in *status.
DrawablePtr CopySource(ClientPtr client, XID sourceId, XID destinationId, DrawablePtr destination, int* status) {
  if (sourceId == destinationId) return destination;
  DrawablePtr source = LookupSourceDrawable(client, sourceId);
  if (!source) {
    client->errorValue = sourceId;
    *status = BadDrawable;
    return nullptr;
  }
  if (source->type == UNDRAWABLE_WINDOW) {
    *status = BadMatch;
    return nullptr;
  }
  return source;
}

// Reports the copy's unavailable source areas as GraphicsExpose events, or
// NoExpose, when the GC asks for them; the region is released.
void ReportCopyExposures(ClientPtr client, GCPtr gc, DrawablePtr destination, RegionPtr exposed, XID destinationId,
                         int major) {
  if (gc->graphicsExposures) {
    ScreenPtr screen = destination->pScreen;
    if (screen->SendGraphicsExpose) screen->SendGraphicsExpose(client, exposed, destinationId, major, 0);
  }
  if (exposed) miRegionDestroy(exposed);
}

int PopCount(Mask m) { return __builtin_popcount(m); }

}  // namespace

int ValidateDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawableOut, GCPtr* gcOut) {
  DrawablePtr drawable;
  GCPtr gc;
  if (gcId != 0 && gcId == client->lastGCId && drawableId == client->lastDrawableId) {
    drawable = client->lastDrawable;
    gc = client->lastGC;
  } else {
    if (drawableId != INVALID && drawableId == client->lastDrawableId && Trusted(client))
      drawable = client->lastDrawable;
    else
      drawable = static_cast<DrawablePtr>(SecurityLookupIDByClass(client, drawableId, RC_DRAWABLE,
                                                                  SecurityWriteAccess));
    if (!drawable) {
      client->errorValue = drawableId;
      return BadDrawable;
    }
    if (gcId != INVALID && gcId == client->lastGCId && Trusted(client))
      gc = client->lastGC;
    else
      gc = static_cast<GCPtr>(SecurityLookupIDByType(client, gcId, RT_GC, SecurityReadAccess));
    if (!gc) {
      client->errorValue = gcId;
      return BadGC;
    }
    if (gc->depth != drawable->depth || gc->pScreen != drawable->pScreen) return BadMatch;
    client->lastDrawable = drawable;
    client->lastDrawableId = drawableId;
    client->lastGC = gc;
    client->lastGCId = gcId;
  }
  if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
  *drawableOut = drawable;
  *gcOut = gc;
  return Success;
}

namespace {

// The destination and GC, then the source, of CopyArea and CopyPlane.
template <typename Request>
int CopyOperands(ClientPtr client, const Request* stuff, DrawablePtr* source, DrawablePtr* destination, GCPtr* gc) {
  if (int status = ValidateDrawableAndGC(client, stuff->dstDrawable, stuff->gc, destination, gc); status != Success)
    return status;
  int status = Success;
  *source = CopySource(client, stuff->srcDrawable, stuff->dstDrawable, *destination, &status);
  return *source ? Success : status;
}

}  // namespace

int ProcClearToBackground(ClientPtr client) {
  auto* stuff = RequestExact<xClearAreaReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window =
      static_cast<WindowPtr>(SecurityLookupIDByType(client, stuff->window, RT_WINDOW, SecurityWriteAccess));
  if (!window) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  if (window->drawable.c_class == InputOnly) {
    client->errorValue = stuff->window;
    return BadMatch;
  }
  if (stuff->exposures > 1) {
    client->errorValue = stuff->exposures;
    return BadValue;
  }
  window->drawable.pScreen->ClearToBackground(window, stuff->x, stuff->y, stuff->width, stuff->height,
                                               stuff->exposures != 0);
  return client->closeException;
}

int ProcCopyArea(ClientPtr client) {
  auto* stuff = RequestExact<xCopyAreaReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr source, destination;
  GCPtr gc;
  if (int status = CopyOperands(client, stuff, &source, &destination, &gc); status != Success) return status;
  if (source->pScreen != destination->pScreen || source->depth != destination->depth) return BadMatch;
  RegionPtr exposed = gc->ops->CopyArea(source, destination, gc, stuff->srcX, stuff->srcY, stuff->width,
                                        stuff->height, stuff->dstX, stuff->dstY);
  ReportCopyExposures(client, gc, destination, exposed, stuff->dstDrawable, X_CopyArea);
  return client->closeException;
}

int ProcCopyPlane(ClientPtr client) {
  auto* stuff = RequestExact<xCopyPlaneReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr source, destination;
  GCPtr gc;
  if (int status = CopyOperands(client, stuff, &source, &destination, &gc); status != Success) return status;
  if (source->pScreen != destination->pScreen) return BadMatch;
  // One bit, and a plane the source has.
  const uint32_t plane = stuff->bitPlane;
  if (plane == 0 || (plane & (plane - 1)) || plane > (uint32_t{1} << (source->depth - 1))) {
    client->errorValue = plane;
    return BadValue;
  }
  RegionPtr exposed = gc->ops->CopyPlane(source, destination, gc, stuff->srcX, stuff->srcY, stuff->width,
                                         stuff->height, stuff->dstX, stuff->dstY, plane);
  ReportCopyExposures(client, gc, destination, exposed, stuff->dstDrawable, X_CopyPlane);
  return client->closeException;
}

int ProcPolyFillRectangle(ClientPtr client) {
  auto* stuff = RequestAtLeast<xPolyFillRectangleReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  const uint64_t bytes = RequestTailBytes<xPolyFillRectangleReq>(client);
  if (bytes % sizeof(xRectangle)) return BadLength;
  const int count = static_cast<int>(bytes / sizeof(xRectangle));
  if (count) gc->ops->PolyFillRect(drawable, gc, count, reinterpret_cast<xRectangle*>(RequestTail(stuff)));
  return client->closeException;
}

int ProcPutImage(ClientPtr client) {
  auto* stuff = RequestAtLeast<xPutImageReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  const uint64_t width = stuff->width, height = stuff->height;
  const int leftPad = stuff->leftPad;
  uint64_t rowBytes;
  switch (stuff->format) {
    case XYBitmap:
      if (stuff->depth != 1 || leftPad >= screenInfo.bitmapScanlinePad) return BadMatch;
      rowBytes = BitmapBytePad(width + static_cast<uint64_t>(leftPad));
      break;
    case XYPixmap:
      if (stuff->depth != drawable->depth || leftPad >= screenInfo.bitmapScanlinePad) return BadMatch;
      rowBytes = BitmapBytePad(width + static_cast<uint64_t>(leftPad)) * stuff->depth;
      break;
    case ZPixmap:
      if (stuff->depth != drawable->depth || leftPad != 0) return BadMatch;
      rowBytes = PixmapBytePad(width, stuff->depth);
      break;
    default:
      client->errorValue = stuff->format;
      return BadValue;
  }
  if (!RequestWithBytes<xPutImageReq>(client, rowBytes * height)) return BadLength;
  gc->ops->PutImage(drawable, gc, stuff->depth, stuff->dstX, stuff->dstY, stuff->width, stuff->height, leftPad,
                    stuff->format, reinterpret_cast<char*>(RequestTail(stuff)));
  return client->closeException;
}

int CheckImageArea(DrawablePtr drawable, int x, int y, int width, int height, VisualID* visual) {
  // 64-bit sums: no wrapping.
  const int64_t x1 = x, y1 = y, x2 = int64_t{x} + width, y2 = int64_t{y} + height;
  if (drawable->type == DRAWABLE_PIXMAP) {
    if (x1 < 0 || x2 > drawable->width || y1 < 0 || y2 > drawable->height) return BadMatch;
    *visual = None;
    return Success;
  }
  auto* window = reinterpret_cast<WindowPtr>(drawable);
  const int64_t border = window->borderWidth;
  ScreenPtr screen = drawable->pScreen;
  if (!window->viewable || drawable->x + x1 < 0 || drawable->x + x2 > screen->width || drawable->y + y1 < 0 ||
      drawable->y + y2 > screen->height || x1 < -border || x2 > drawable->width + border || y1 < -border ||
      y2 > drawable->height + border)
    return BadMatch;
  *visual = wVisual(window);
  return Success;
}

bool MakeImageCensor(ClientPtr client, DrawablePtr drawable, RegionPtr* censor) {
  *censor = nullptr;
  if (client->trustLevel == XSecurityClientTrusted || drawable->type != DRAWABLE_WINDOW) return true;
  RegionPtr region = NotClippedByChildren(reinterpret_cast<WindowPtr>(drawable));
  if (miRegionBroken(region)) {
    miRegionDestroy(region);
    return false;
  }
  miTranslateRegion(region, -drawable->x, -drawable->y);
  *censor = region;
  return true;
}

ImageRows GetImageRows(int format, int depth, uint64_t width, Mask planeMask) {
  if (format == ZPixmap) return {PixmapBytePad(width, depth), 1};
  const Mask depthPlanes = depth >= 32 ? ~Mask{0} : (Mask{1} << depth) - 1;
  return {BitmapBytePad(width), PopCount(planeMask & depthPlanes)};
}

namespace {
// The most a GetImage reply reads from the screen at a time. Each strip is
// written straight from where it was read, so larger strips mean fewer
// system calls; it stays well within the caches the copy goes through.
constexpr uint64_t kImageStripBytes = 256 << 10;
}  // namespace

int DoGetImage(ClientPtr client, int format, XID drawableId, int x, int y, int width, int height, Mask planeMask,
               uint8_t** result) {
  if (format != XYPixmap && format != ZPixmap) {
    client->errorValue = static_cast<XID>(format);
    return BadValue;
  }
  DrawablePtr drawable = LookupSourceDrawable(client, drawableId);
  if (!drawable) {
    client->errorValue = drawableId;
    return BadDrawable;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  VisualID visual = None;
  if (int status = CheckImageArea(drawable, x, y, width, height, &visual); status != Success) return status;

  const int depth = drawable->depth;
  const ImageRows rows = GetImageRows(format, depth, static_cast<uint64_t>(width), planeMask);
  const uint64_t rowBytes = rows.rowBytes;
  const uint64_t total = rowBytes * static_cast<uint64_t>(height) * static_cast<uint64_t>(rows.planes);

  // Made first, with the buffer: once the reply's header is out, nothing
  // may fail.
  RegionPtr censor = nullptr;
  if (!MakeImageCensor(client, drawable, &censor)) return BadAlloc;

  xGetImageReply reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.type = X_Reply;
  reply.depth = static_cast<uint8_t>(depth);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(RequestUnits(total));
  reply.visual = visual;

  // Rows per strip.
  uint64_t lines;
  uint8_t* buffer;
  uint8_t* out = nullptr;
  if (result) {
    lines = rowBytes ? static_cast<uint64_t>(height) : 0;
    buffer = static_cast<uint8_t*>(Xcalloc(static_cast<long>(sizeof(reply) + total)));
  } else {
    if (rowBytes == 0 || height == 0)
      lines = 0;
    else if (rowBytes >= kImageStripBytes)
      lines = 1;
    else
      lines = std::min<uint64_t>(kImageStripBytes / rowBytes, static_cast<uint64_t>(height));
    if (lines < static_cast<uint64_t>(height)) {
      while (lines > 1 && (lines * rowBytes) % 4) lines--;
      while ((lines * rowBytes) % 4) lines++;
    }
    // Not zeroed as a whole: the screen writes every pixel of each strip,
    // and only what it leaves alone is zeroed before each read (below).
    buffer = static_cast<uint8_t*>(Xalloc(static_cast<long>(lines * rowBytes > 0 ? lines * rowBytes : 4)));
  }
  if (!buffer) {
    miRegionDestroy(censor);
    return BadAlloc;
  }
  if (result) {
    std::memcpy(buffer, &reply, sizeof(reply));
    out = buffer + sizeof(reply);
  } else {
    WriteReplyToClient(client, sizeof(reply), &reply);
  }

  ScreenPtr screen = drawable->pScreen;
  // What the screen leaves as it was in a strip: the padding at the end of
  // each row (from the byte holding the last pixel's end), and everything
  // when the screen shows nothing (its root has no border clip). Sent as
  // zeros.
  const int bitsPerPixel = format == ZPixmap ? PixmapWidthPaddingInfo[depth].bitsPerPixel : 1;
  const uint64_t padFrom = bitsPerPixel > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) / 8 : 0;
  const bool nothingShown = drawable->type == DRAWABLE_WINDOW && WindowTable && WindowTable[screen->myNum] &&
                            !miRegionNotEmpty(&WindowTable[screen->myNum]->borderClip);
  auto clearUnwritten = [&](uint8_t* into, uint64_t rows) {
    if (nothingShown || padFrom == 0) {
      std::memset(into, 0, rows * rowBytes);
    } else if (padFrom < rowBytes) {
      for (uint64_t row = 0; row < rows; row++) std::memset(into + row * rowBytes + padFrom, 0, rowBytes - padFrom);
    }
  };
  auto readPlanes = [&](Mask mask) {
    for (uint64_t done = 0; lines && done < static_cast<uint64_t>(height);) {
      const uint64_t rows = std::min<uint64_t>(lines, static_cast<uint64_t>(height) - done);
      const int bytes = static_cast<int>(rows * rowBytes);
      // A client whose socket is full would only have the strip copied
      // into its pending output: it is read there instead.
      const uint64_t rest = (static_cast<uint64_t>(height) - done - rows) * rowBytes;
      uint8_t* claimed = result ? nullptr : ClaimRoomWhileWriteBlocked(client, bytes, static_cast<int64_t>(rest));
      uint8_t* into = result ? out : claimed ? claimed : buffer;
      if (!result) clearUnwritten(into, rows);
      screen->GetImage(drawable, x, y + static_cast<int>(done), width, static_cast<int>(rows),
                       static_cast<unsigned>(format), mask, reinterpret_cast<char*>(into));
      if (censor)
        SecurityCensorImage(client, censor, static_cast<long>(rowBytes), drawable, x, y + static_cast<int>(done), width,
                            static_cast<int>(rows), static_cast<unsigned>(format), reinterpret_cast<char*>(into));
      if (result)
        out += rows * rowBytes;
      else if (!claimed)
        WriteToClientUncopied(client, bytes, buffer);
      done += rows;
    }
  };
  if (format == ZPixmap) {
    readPlanes(planeMask);
  } else {
    for (int plane = depth - 1; plane >= 0; plane--)
      if (planeMask & (Mask{1} << plane)) readPlanes(Mask{1} << plane);
  }
  if (censor) miRegionDestroy(censor);
  if (result)
    *result = buffer;
  else
    Xfree(buffer);
  return Success;
}

int ProcGetImage(ClientPtr client) {
  auto* stuff = RequestExact<xGetImageReq>(client);
  if (!stuff) return BadLength;
  const int status = DoGetImage(client, stuff->format, stuff->drawable, stuff->x, stuff->y, stuff->width,
                                stuff->height, stuff->planeMask, nullptr);
  return status == Success ? client->closeException : status;
}
