// Graphics contexts: creating, changing, copying and freeing them, their
// dashes and clip rectangles, the per-depth scratch GCs and the default
// stipple.
#include "windows/gc/gc.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "windows/fonts/font.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

uint8_t DefaultDash[2] = {4, 4};
XID clientErrorValue;

namespace {

// ---- References the GC holds ---------------------------------------------------
// Pixmaps (tile, stipple, clip) are counted (HoldPixmap, ReleasePixmap).
// Fonts (FontPtr) are counted by the font library: holding one takes a
// reference here, and CloseFont drops it.
void HoldFont(FontPtr font) {
  if (font) fontlib::SetFontRefs(LibFont(font), fontlib::FontRefs(LibFont(font)) + 1);
}
void ReleaseFont(FontPtr font) {
  if (font) CloseFont(font, 0);
}

void ReleaseTile(GCPtr gc) {
  if (!gc->tileIsPixel) ReleasePixmap(gc->tile.pixmap);
}

void FreeOwnedDash(GCPtr gc) {
  if (gc->dash != DefaultDash) Xfree(gc->dash);
  gc->dash = DefaultDash;
  gc->numInDashList = 2;
}

// Hands a clip to the GC's ChangeClip, which takes it over. A GC whose
// screen installed no functions cannot hold a clip: what was handed over is
// released instead.
void GCChangeClip(GCPtr gc, int kind, void* value, int count) {
  if (gc->funcs && gc->funcs->ChangeClip) {
    gc->funcs->ChangeClip(gc, kind, value, count);
    return;
  }
  if (kind == CT_PIXMAP)
    ReleasePixmap(static_cast<PixmapPtr>(value));
  else if (kind == CT_REGION)
    miRegionDestroy(static_cast<RegionPtr>(value));
  else if (kind != CT_NONE)
    Xfree(value);
}

void CallChangeGC(GCPtr gc, Mask mask) {
  if (gc->funcs && gc->funcs->ChangeGC) gc->funcs->ChangeGC(gc, mask);
}

// A real tile for a GC whose fill style is Tiled while its tile is still a
// pixel: a pixmap of the screen's best tile size filled with that pixel.
bool CreateDefaultTile(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  uint16_t width = 1, height = 1;
  if (screen->QueryBestSize) screen->QueryBestSize(TileShape, &width, &height, screen);
  PixmapPtr tile = screen->CreatePixmap ? screen->CreatePixmap(screen, width, height, gc->depth) : nullptr;
  GCPtr scratch = GetScratchGC(gc->depth, screen);
  if (!tile || !scratch) {
    ReleasePixmap(tile);
    if (scratch) FreeScratchGC(scratch);
    return false;
  }
  const uint32_t values[] = {static_cast<uint32_t>(GXcopy), gc->tile.pixel, static_cast<uint32_t>(FillSolid)};
  DoChangeGC(scratch, GCFunction | GCForeground | GCFillStyle, values, false);
  ValidateGC(&tile->drawable, scratch);
  xRectangle all{0, 0, width, height};
  if (scratch->ops && scratch->ops->PolyFillRect) scratch->ops->PolyFillRect(&tile->drawable, scratch, 1, &all);
  FreeScratchGC(scratch);
  gc->tileIsPixel = false;
  gc->tile.pixmap = tile;
  return true;
}

// A tiled fill needs a tile pixmap; a pixel tile is made into one. Without
// memory the fill falls back to Solid.
int EnsureTileForTiledFill(GCPtr gc) {
  if (gc->fillStyle != FillTiled || !gc->tileIsPixel) return Success;
  if (CreateDefaultTile(gc)) return Success;
  gc->fillStyle = FillSolid;
  return BadAlloc;
}

// The next value of either form.
class Values {
 public:
  Values(const uint32_t* ids, const ChangeGCVal* pointers) : ids_(ids), pointers_(pointers) {}
  bool ByID() const { return ids_ != nullptr; }
  uint32_t Number() { return ids_ ? ids_[next_++] : pointers_[next_++].val; }
  void* Pointer() { return pointers_[next_++].ptr; }

 private:
  const uint32_t* ids_;
  const ChangeGCVal* pointers_;
  size_t next_ = 0;
};

// A pixmap named by the next value: looked up for the client in the ID
// form. Null with BadPixmap (and the value in clientErrorValue) when there
// is none.
PixmapPtr NextPixmap(Values& values, ClientPtr client, int* error) {
  if (values.ByID()) {
    const XID id = values.Number();
    auto* pixmap = static_cast<PixmapPtr>(SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityReadAccess));
    if (!pixmap) {
      clientErrorValue = id;
      *error = BadPixmap;
    }
    return pixmap;
  }
  auto* pixmap = static_cast<PixmapPtr>(values.Pointer());
  if (!pixmap) {
    clientErrorValue = 0;
    *error = BadPixmap;
  }
  return pixmap;
}

// Stores an enumerated component: the whole 32-bit value must be at most max.
template <class Store>
int SetEnum(uint32_t value, uint32_t max, Store store) {
  if (value > max) {
    clientErrorValue = value;
    return BadValue;
  }
  store(value);
  return Success;
}

}  // namespace

GCPtr AllocateGC(ScreenPtr screen) {
  auto* gc = static_cast<GCPtr>(Xcalloc(static_cast<long>(screen->totalGCSize)));
  if (!gc) return nullptr;
  // The record, then one slot word per private, then the reserved areas in
  // slot order; zeroed, so that a layer's record starts out empty.
  auto* slots = reinterpret_cast<DevUnion*>(gc + 1);
  gc->devPrivates = slots;
  char* area = reinterpret_cast<char*>(slots + screen->GCPrivateLen);
  for (int i = 0; i < screen->GCPrivateLen; i++) {
    const unsigned size = screen->GCPrivateSizes[i];
    slots[i].ptr = size ? area : nullptr;
    area += size;
  }
  return gc;
}

namespace {

// The components every new GC starts with (scratch GCs then differ in a
// few).
void SetDefaultComponents(GCPtr gc, ScreenPtr screen, unsigned depth) {
  gc->pScreen = screen;
  gc->depth = static_cast<uint8_t>(depth);
  gc->alu = GXcopy;
  gc->planemask = ~0u;
  gc->serialNumber = GC_CHANGE_SERIAL_BIT;
  gc->fgPixel = 0;
  gc->bgPixel = 1;
  gc->lineWidth = 0;
  gc->lineStyle = LineSolid;
  gc->capStyle = CapButt;
  gc->joinStyle = JoinMiter;
  gc->fillStyle = FillSolid;
  gc->fillRule = EvenOddRule;
  gc->arcMode = ArcPieSlice;
  gc->tile.pixel = 0;
  gc->tileIsPixel = true;
  gc->patOrg = DDXPointRec{0, 0};
  gc->subWindowMode = ClipByChildren;
  gc->graphicsExposures = true;
  gc->clipOrg = DDXPointRec{0, 0};
  gc->clientClipType = CT_NONE;
  gc->clientClip = nullptr;
  gc->numInDashList = 2;
  gc->dash = DefaultDash;
  gc->dashOffset = 0;
  gc->lastWinOrg = DDXPointRec{0, 0};
  // The server's default font, while there is one.
  gc->font = defaultFont;
  HoldFont(gc->font);
  gc->stipple = nullptr;
  gc->stateChanges = GCAllBits;
  gc->funcs = nullptr;
  gc->ops = nullptr;
}

}  // namespace

GCPtr CreateGC(DrawablePtr drawable, Mask mask, const uint32_t* values, int* status, ClientPtr client) {
  ScreenPtr screen = drawable->pScreen;
  GCPtr gc = AllocateGC(screen);
  if (!gc) {
    *status = BadAlloc;
    return nullptr;
  }
  SetDefaultComponents(gc, screen, drawable->depth);
  // A foreground in the mask becomes the tile too: the tile is marked as a
  // null pixmap here, and the foreground change turns it into that pixel.
  if (mask & GCForeground) {
    gc->tileIsPixel = false;
    gc->tile.pixmap = nullptr;
  }
  gc->stipple = screen->PixmapPerDepth[0];
  HoldPixmap(gc->stipple);

  *status = Success;
  if (screen->CreateGC && !screen->CreateGC(gc))
    *status = BadAlloc;
  else if (mask)
    *status = dixChangeGC(client, gc, mask, values, nullptr);
  if (*status != Success) {
    if (!gc->tileIsPixel && !gc->tile.pixmap) {
      gc->tileIsPixel = true;
      gc->tile.pixel = 0;
    }
    FreeGCRecord(gc);
    return nullptr;
  }
  return gc;
}

int dixChangeGC(ClientPtr client, GCPtr gc, Mask mask, const uint32_t* ids, const ChangeGCVal* pointers) {
  Values values(ids, pointers);
  int error = Success;
  gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
  for (Mask remaining = mask; remaining && error == Success;) {
    const Mask bit = Mask{1} << std::countr_zero(remaining);
    remaining &= ~bit;
    gc->stateChanges |= bit;
    switch (bit) {
      case GCFunction: {
        const uint8_t alu = static_cast<uint8_t>(values.Number());
        if (alu > GXset) {
          clientErrorValue = alu;
          error = BadValue;
        } else {
          gc->alu = alu;
        }
        break;
      }
      case GCPlaneMask:
        gc->planemask = values.Number();
        break;
      case GCForeground:
        gc->fgPixel = values.Number();
        // The tile of a new GC given a foreground is that pixel.
        if (!gc->tileIsPixel && !gc->tile.pixmap) {
          gc->tileIsPixel = true;
          gc->tile.pixel = gc->fgPixel;
        }
        break;
      case GCBackground:
        gc->bgPixel = values.Number();
        break;
      case GCLineWidth:
        gc->lineWidth = static_cast<uint16_t>(values.Number());
        break;
      case GCLineStyle:
        error = SetEnum(values.Number(), LineDoubleDash, [gc](uint32_t v) { gc->lineStyle = v; });
        break;
      case GCCapStyle:
        error = SetEnum(values.Number(), CapProjecting, [gc](uint32_t v) { gc->capStyle = v; });
        break;
      case GCJoinStyle:
        error = SetEnum(values.Number(), JoinBevel, [gc](uint32_t v) { gc->joinStyle = v; });
        break;
      case GCFillStyle:
        error = SetEnum(values.Number(), FillOpaqueStippled, [gc](uint32_t v) { gc->fillStyle = v; });
        break;
      case GCFillRule:
        error = SetEnum(values.Number(), WindingRule, [gc](uint32_t v) { gc->fillRule = v; });
        break;
      case GCTile:
      case GCStipple: {
        PixmapPtr pixmap = NextPixmap(values, client, &error);
        if (!pixmap) break;
        const unsigned depth = bit == GCTile ? gc->depth : 1;
        if (pixmap->drawable.depth != depth || pixmap->drawable.pScreen != gc->pScreen) {
          clientErrorValue = pixmap->drawable.id;
          error = BadMatch;
          break;
        }
        HoldPixmap(pixmap);
        if (bit == GCTile) {
          ReleaseTile(gc);
          gc->tileIsPixel = false;
          gc->tile.pixmap = pixmap;
        } else {
          ReleasePixmap(gc->stipple);
          gc->stipple = pixmap;
        }
        break;
      }
      case GCTileStipXOrigin:
        gc->patOrg.x = static_cast<int16_t>(values.Number());
        break;
      case GCTileStipYOrigin:
        gc->patOrg.y = static_cast<int16_t>(values.Number());
        break;
      case GCFont: {
        FontPtr font;
        if (values.ByID()) {
          const XID id = values.Number();
          font = static_cast<FontPtr>(SecurityLookupIDByType(client, id, RT_FONT, SecurityReadAccess));
          if (!font) clientErrorValue = id;
        } else {
          font = static_cast<FontPtr>(values.Pointer());
          if (!font) clientErrorValue = 0;
        }
        if (!font) {
          error = BadFont;
          break;
        }
        HoldFont(font);
        ReleaseFont(gc->font);
        gc->font = font;
        break;
      }
      case GCSubwindowMode:
        error = SetEnum(values.Number(), IncludeInferiors, [gc](uint32_t v) { gc->subWindowMode = v; });
        break;
      case GCGraphicsExposures:
        error = SetEnum(values.Number(), 1, [gc](uint32_t v) { gc->graphicsExposures = v; });
        break;
      case GCClipXOrigin:
        gc->clipOrg.x = static_cast<int16_t>(values.Number());
        break;
      case GCClipYOrigin:
        gc->clipOrg.y = static_cast<int16_t>(values.Number());
        break;
      case GCClipMask: {
        PixmapPtr pixmap = nullptr;
        if (values.ByID()) {
          const XID id = values.Number();
          if (id != None) {
            pixmap = static_cast<PixmapPtr>(SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityReadAccess));
            if (!pixmap) {
              clientErrorValue = id;
              error = BadPixmap;
              break;
            }
          }
        } else {
          pixmap = static_cast<PixmapPtr>(values.Pointer());
        }
        if (!pixmap) {
          GCChangeClip(gc, CT_NONE, nullptr, 0);
          break;
        }
        if (pixmap->drawable.depth != 1 || pixmap->drawable.pScreen != gc->pScreen) {
          clientErrorValue = pixmap->drawable.id;
          error = BadMatch;
          break;
        }
        HoldPixmap(pixmap);
        GCChangeClip(gc, CT_PIXMAP, pixmap, 0);
        break;
      }
      case GCDashOffset:
        gc->dashOffset = static_cast<uint16_t>(values.Number());
        break;
      case GCDashList: {
        const uint8_t length = static_cast<uint8_t>(values.Number());
        if (length == 4) {
          FreeOwnedDash(gc);
        } else if (length == 0) {
          clientErrorValue = 0;
          error = BadValue;
        } else {
          auto* dash = static_cast<uint8_t*>(Xalloc(2));
          if (!dash) {
            error = BadAlloc;
            break;
          }
          FreeOwnedDash(gc);
          dash[0] = dash[1] = length;
          gc->dash = dash;
          gc->numInDashList = 2;
        }
        break;
      }
      case GCArcMode:
        error = SetEnum(values.Number(), ArcPieSlice, [gc](uint32_t v) { gc->arcMode = v; });
        break;
      default:
        clientErrorValue = mask;
        error = BadValue;
        break;
    }
  }
  const int tileError = EnsureTileForTiledFill(gc);
  if (error == Success) error = tileError;
  CallChangeGC(gc, mask);
  return error;
}

int DoChangeGC(GCPtr gc, Mask mask, const void* values, bool valuesArePointers) {
  if (valuesArePointers) return dixChangeGC(nullptr, gc, mask, nullptr, static_cast<const ChangeGCVal*>(values));
  return dixChangeGC(nullptr, gc, mask, static_cast<const uint32_t*>(values), nullptr);
}

int ChangeGC(GCPtr gc, Mask mask, const ChangeGCVal* values) { return dixChangeGC(nullptr, gc, mask, nullptr, values); }

int CopyGC(GCPtr source, GCPtr destination, Mask mask) {
  if (source == destination) return Success;
  int error = Success;
  destination->serialNumber |= GC_CHANGE_SERIAL_BIT;
  destination->stateChanges |= mask;
  for (Mask remaining = mask; remaining;) {
    const Mask bit = Mask{1} << std::countr_zero(remaining);
    remaining &= ~bit;
    switch (bit) {
      case GCFunction: destination->alu = source->alu; break;
      case GCPlaneMask: destination->planemask = source->planemask; break;
      case GCForeground: destination->fgPixel = source->fgPixel; break;
      case GCBackground: destination->bgPixel = source->bgPixel; break;
      case GCLineWidth: destination->lineWidth = source->lineWidth; break;
      case GCLineStyle: destination->lineStyle = source->lineStyle; break;
      case GCCapStyle: destination->capStyle = source->capStyle; break;
      case GCJoinStyle: destination->joinStyle = source->joinStyle; break;
      case GCFillStyle: destination->fillStyle = source->fillStyle; break;
      case GCFillRule: destination->fillRule = source->fillRule; break;
      case GCTile: {
        const bool same = source->tileIsPixel == destination->tileIsPixel &&
                          (source->tileIsPixel ? source->tile.pixel == destination->tile.pixel
                                               : source->tile.pixmap == destination->tile.pixmap);
        if (same) break;
        if (!source->tileIsPixel) HoldPixmap(source->tile.pixmap);
        ReleaseTile(destination);
        destination->tileIsPixel = source->tileIsPixel;
        destination->tile = source->tile;
        break;
      }
      case GCStipple:
        if (source->stipple == destination->stipple) break;
        HoldPixmap(source->stipple);
        ReleasePixmap(destination->stipple);
        destination->stipple = source->stipple;
        break;
      case GCTileStipXOrigin: destination->patOrg.x = source->patOrg.x; break;
      case GCTileStipYOrigin: destination->patOrg.y = source->patOrg.y; break;
      case GCFont:
        if (source->font == destination->font) break;
        HoldFont(source->font);
        ReleaseFont(destination->font);
        destination->font = source->font;
        break;
      case GCSubwindowMode: destination->subWindowMode = source->subWindowMode; break;
      case GCGraphicsExposures: destination->graphicsExposures = source->graphicsExposures; break;
      case GCClipXOrigin: destination->clipOrg.x = source->clipOrg.x; break;
      case GCClipYOrigin: destination->clipOrg.y = source->clipOrg.y; break;
      case GCClipMask:
        if (destination->funcs && destination->funcs->CopyClip) destination->funcs->CopyClip(destination, source);
        break;
      case GCDashOffset: destination->dashOffset = source->dashOffset; break;
      case GCDashList: {
        if (source->dash == DefaultDash) {
          FreeOwnedDash(destination);
          break;
        }
        auto* dash = static_cast<uint8_t*>(Xalloc(static_cast<long>(source->numInDashList)));
        if (!dash) {
          error = BadAlloc;
          break;
        }
        std::memcpy(dash, source->dash, source->numInDashList);
        FreeOwnedDash(destination);
        destination->dash = dash;
        destination->numInDashList = source->numInDashList;
        break;
      }
      case GCArcMode: destination->arcMode = source->arcMode; break;
      default:
        clientErrorValue = mask;
        error = BadValue;
        break;
    }
  }
  const int tileError = EnsureTileForTiledFill(destination);
  if (error == Success) error = tileError;
  if (destination->funcs && destination->funcs->CopyGC) destination->funcs->CopyGC(source, mask, destination);
  return error;
}

int SetDashes(GCPtr gc, unsigned offset, unsigned count, const uint8_t* dashes) {
  for (unsigned i = 0; i < count; i++) {
    if (dashes[i] == 0) {
      clientErrorValue = 0;
      return BadValue;
    }
  }
  if (count == 0) {
    clientErrorValue = 0;
    return BadValue;
  }
  // An odd list is stored twice over, so that on and off dashes alternate.
  const size_t stored = (count & 1) ? 2 * size_t{count} : count;
  auto* dash = static_cast<uint8_t*>(Xalloc(static_cast<long>(stored)));
  if (!dash) return BadAlloc;
  std::memcpy(dash, dashes, count);
  if (stored != count) std::memcpy(dash + count, dashes, count);

  gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
  Mask changed = GCDashList;
  if (offset != gc->dashOffset) {
    gc->dashOffset = static_cast<uint16_t>(offset);
    changed |= GCDashOffset;
  }
  FreeOwnedDash(gc);
  gc->dash = dash;
  gc->numInDashList = static_cast<uint32_t>(stored);
  gc->stateChanges |= changed;
  CallChangeGC(gc, changed);
  return Success;
}

int VerifyRectOrder(int count, const xRectangle* rectangles, int ordering) {
  switch (ordering) {
    case Unsorted:
      return CT_UNSORTED;
    case YSorted:
      for (int i = 1; i < count; i++)
        if (rectangles[i].y < rectangles[i - 1].y) return -1;
      return CT_YSORTED;
    case YXSorted:
      for (int i = 1; i < count; i++) {
        const xRectangle &previous = rectangles[i - 1], &r = rectangles[i];
        if (r.y < previous.y || (r.y == previous.y && r.x < previous.x)) return -1;
      }
      return CT_YXSORTED;
    case YXBanded:
      for (int i = 1; i < count; i++) {
        const xRectangle &previous = rectangles[i - 1], &r = rectangles[i];
        if (r.y == previous.y) {
          // One band: equal heights, left to right without overlap.
          if (r.height != previous.height || r.x < previous.x + previous.width) return -1;
        } else if (r.y < previous.y + previous.height) {
          // A new band starts below the previous one.
          return -1;
        }
      }
      return CT_YXBANDED;
    default:
      return -1;
  }
}

int SetClipRects(GCPtr gc, int xOrigin, int yOrigin, int count, const xRectangle* rectangles, int ordering) {
  const int kind = VerifyRectOrder(count, rectangles, ordering);
  if (kind < 0) return BadMatch;
  xRectangle* copy = nullptr;
  if (count > 0) {
    copy = static_cast<xRectangle*>(Xalloc(static_cast<long>(sizeof(xRectangle) * static_cast<size_t>(count))));
    if (!copy) return BadAlloc;
    std::memcpy(copy, rectangles, sizeof(xRectangle) * static_cast<size_t>(count));
  }
  gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
  gc->clipOrg.x = static_cast<int16_t>(xOrigin);
  gc->clipOrg.y = static_cast<int16_t>(yOrigin);
  gc->stateChanges |= GCClipXOrigin | GCClipYOrigin;
  GCChangeClip(gc, kind, copy, count);
  CallChangeGC(gc, GCClipXOrigin | GCClipYOrigin | GCClipMask);
  return Success;
}

void SetGCMask(GCPtr gc, Mask select, Mask newMask) {
  if (select & newMask) gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
  gc->stateChanges = (select & newMask) | (~select & gc->stateChanges);
}

void ValidateGC(DrawablePtr drawable, GCPtr gc) {
  if (gc->funcs && gc->funcs->ValidateGC) gc->funcs->ValidateGC(gc, gc->stateChanges, drawable);
  gc->stateChanges = 0;
  gc->serialNumber = drawable->serialNumber;
}

void FreeGCRecord(GCPtr gc) {
  ReleaseFont(gc->font);
  // A screen whose CreateGC failed may have left no tables to call.
  if (gc->funcs && gc->funcs->DestroyClip) gc->funcs->DestroyClip(gc);
  ReleaseTile(gc);
  ReleasePixmap(gc->stipple);
  if (gc->funcs && gc->funcs->DestroyGC) gc->funcs->DestroyGC(gc);
  if (gc->dash != DefaultDash) Xfree(gc->dash);
  Xfree(gc);
}

int FreeGC(void* value, XID) {
  FreeGCRecord(static_cast<GCPtr>(value));
  return Success;
}

// ---- Scratch GCs ------------------------------------------------------------------
namespace {

GCPtr CreateScratchGC(ScreenPtr screen, unsigned depth) {
  GCPtr gc = AllocateGC(screen);
  if (!gc) return nullptr;
  SetDefaultComponents(gc, screen, depth);
  gc->serialNumber = 0;
  gc->graphicsExposures = false;
  if (screen->CreateGC && !screen->CreateGC(gc)) {
    FreeGCRecord(gc);
    return nullptr;
  }
  return gc;
}

// Slot i of the per-depth GCs is lent out while bit i + 1 of rgf is set.
constexpr uint32_t LentBit(int slot) { return uint32_t{1} << (slot + 1); }

int ScratchSlotCount(const ScreenRecord* screen) {
  // Slot 0 is depth 1, then one per allowed depth (as many as there is room for).
  return 1 + std::min<int>(screen->numDepths, MAXFORMATS);
}

}  // namespace

bool CreateGCperDepth(int screenNumber) {
  ScreenPtr screen = screenInfo.screens[screenNumber];
  screen->rgf = 0;
  const int slots = ScratchSlotCount(screen);
  for (int i = 0; i < slots; i++) {
    const unsigned depth = i == 0 ? 1 : screen->allowedDepths[i - 1].depth;
    screen->GCperDepth[i] = CreateScratchGC(screen, depth);
    if (!screen->GCperDepth[i]) {
      for (int j = 0; j < i; j++) {
        FreeGCRecord(screen->GCperDepth[j]);
        screen->GCperDepth[j] = nullptr;
      }
      return false;
    }
  }
  return true;
}

void FreeGCperDepth(int screenNumber) {
  ScreenPtr screen = screenInfo.screens[screenNumber];
  const int slots = ScratchSlotCount(screen);
  for (int i = 0; i < slots; i++) {
    if (screen->GCperDepth[i]) FreeGCRecord(screen->GCperDepth[i]);
    screen->GCperDepth[i] = nullptr;
  }
  screen->rgf = ~0u;
}

GCPtr GetScratchGC(unsigned depth, ScreenPtr screen) {
  const int slots = ScratchSlotCount(screen);
  for (int i = 0; i < slots; i++) {
    GCPtr gc = screen->GCperDepth[i];
    if (!gc || gc->depth != depth || (screen->rgf & LentBit(i))) continue;
    screen->rgf |= LentBit(i);
    // The borrower gets the drawing defaults; font, tile, stipple and dashes
    // stay as the last borrower left them.
    gc->alu = GXcopy;
    gc->planemask = ~0u;
    gc->serialNumber = 0;
    gc->fgPixel = 0;
    gc->bgPixel = 1;
    gc->lineWidth = 0;
    gc->lineStyle = LineSolid;
    gc->capStyle = CapButt;
    gc->joinStyle = JoinMiter;
    gc->fillStyle = FillSolid;
    gc->fillRule = EvenOddRule;
    gc->arcMode = ArcChord;
    gc->patOrg = DDXPointRec{0, 0};
    gc->subWindowMode = ClipByChildren;
    gc->graphicsExposures = false;
    gc->clipOrg = DDXPointRec{0, 0};
    if (gc->clientClipType != CT_NONE) GCChangeClip(gc, CT_NONE, nullptr, 0);
    gc->stateChanges = GCAllBits;
    return gc;
  }
  return CreateScratchGC(screen, depth);
}

void FreeScratchGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  const int slots = ScratchSlotCount(screen);
  for (int i = 0; i < slots; i++) {
    if (screen->GCperDepth[i] == gc) {
      screen->rgf &= ~LentBit(i);
      return;
    }
  }
  FreeGCRecord(gc);
}

// ---- The default stipple ------------------------------------------------------------
bool CreateDefaultStipple(int screenNumber) {
  ScreenPtr screen = screenInfo.screens[screenNumber];
  uint16_t width = 16, height = 16;
  if (screen->QueryBestSize) screen->QueryBestSize(StippleShape, &width, &height, screen);
  PixmapPtr stipple = screen->CreatePixmap ? screen->CreatePixmap(screen, width, height, 1) : nullptr;
  if (!stipple) return false;
  GCPtr gc = GetScratchGC(1, screen);
  if (!gc) {
    ReleasePixmap(stipple);
    return false;
  }
  screen->PixmapPerDepth[0] = stipple;
  const uint32_t values[] = {static_cast<uint32_t>(GXcopy), 1, static_cast<uint32_t>(FillSolid)};
  DoChangeGC(gc, GCFunction | GCForeground | GCFillStyle, values, false);
  ValidateGC(&stipple->drawable, gc);
  xRectangle all{0, 0, width, height};
  if (gc->ops && gc->ops->PolyFillRect) gc->ops->PolyFillRect(&stipple->drawable, gc, 1, &all);
  FreeScratchGC(gc);
  return true;
}

void FreeDefaultStipple(int screenNumber) {
  ScreenPtr screen = screenInfo.screens[screenNumber];
  ReleasePixmap(screen->PixmapPerDepth[0]);
  screen->PixmapPerDepth[0] = nullptr;
}
