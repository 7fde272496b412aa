// The rootless layer's set-up on a screen and its screen-level wrappers:
// screen resources, close, image and span reads, source validation,
// exposures and Render's Composite and Glyphs, each of which locks the
// frames it touches.
#include <algorithm>

#include "dix/dixutils.h"
#include "dix/main.h"
#include "render/glyph.h"
#include "fb/fb.h"
#include "os/os.h"
#include "rootless/rootlessCommon.h"
#include "windows/tree/window.h"

namespace {

uint32_t rootlessGeneration = 0;
int rootlessScreens = 0;  // screens of the generation with the layer on

bool IsWindow(DrawablePtr drawable) { return drawable && drawable->type == DRAWABLE_WINDOW; }
WindowPtr AsWindow(DrawablePtr drawable) { return reinterpret_cast<WindowPtr>(drawable); }

// The picture's window when it draws into a framed window, else null.
WindowPtr FramedPictureWindow(PicturePtr picture) {
  if (!picture || !IsWindow(picture->pDrawable)) return nullptr;
  WindowPtr window = AsWindow(picture->pDrawable);
  return IsFramedWindow(window) ? window : nullptr;
}

void StartDrawingOnPicture(PicturePtr picture) {
  if (WindowPtr window = FramedPictureWindow(picture)) RootlessStartDrawing(window);
}

bool RootlessCreateScreenResources(ScreenPtr screen) {
  bool ok = true;
  {
    Unwrapped below(RootlessScreen(screen)->CreateScreenResources);
    if (screen->CreateScreenResources) ok = screen->CreateScreenResources(screen);
  }
  // Without its pixels, whatever drew into the screen pixmap would write
  // through a null pointer.
  return ok && RootlessUpdateScreenPixmap(screen);
}

void UnwrapPicture(ScreenPtr screen, RootlessScreenRec* rec) {
  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (!ps) return;
  UnwrapSlot(ps->wraps, rec->Composite);
  UnwrapSlot(ps->wraps, rec->Glyphs);
}

bool RootlessCloseScreen(int index, ScreenPtr screen) {
  RootlessScreenRec* rec = RootlessScreen(screen);
  WrapChain& chain = screen->wraps;
  UnwrapSlot(chain, rec->CreateScreenResources);
  UnwrapSlot(chain, rec->CloseScreen);
  UnwrapSlot(chain, rec->CreateWindow);
  UnwrapSlot(chain, rec->DestroyWindow);
  UnwrapSlot(chain, rec->RealizeWindow);
  UnwrapSlot(chain, rec->UnrealizeWindow);
  UnwrapSlot(chain, rec->MoveWindow);
  UnwrapSlot(chain, rec->ResizeWindow);
  UnwrapSlot(chain, rec->RestackWindow);
  UnwrapSlot(chain, rec->ReparentWindow);
  UnwrapSlot(chain, rec->ChangeBorderWidth);
  UnwrapSlot(chain, rec->PositionWindow);
  UnwrapSlot(chain, rec->ChangeWindowAttributes);
  UnwrapSlot(chain, rec->CreateGC);
  UnwrapSlot(chain, rec->PaintWindowBackground);
  UnwrapSlot(chain, rec->PaintWindowBorder);
  UnwrapSlot(chain, rec->CopyWindow);
  UnwrapSlot(chain, rec->GetImage);
  UnwrapSlot(chain, rec->SourceValidate);
  UnwrapSlot(chain, rec->MarkOverlappedWindows);
  UnwrapSlot(chain, rec->ValidateTree);
  UnwrapSlot(chain, rec->SetShape);
  UnwrapSlot(chain, rec->WindowExposures);
  UnwrapSlot(chain, rec->GetSpans);
  UnwrapPicture(screen, rec);
  RemoveBlockAndWakeupHandlers(RootlessBlockHandler, RootlessWakeupHandler, screen);
  TimerFree(rec->redisplayTimer);
  Xfree(rec->pixmapData);
  rootlessScreenKey.Set(screen, nullptr);
  Xfree(rec);
  const bool ok = screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
  // Once the last screen is closed the slots are given up, so that code
  // asking whether a screen has the layer finds none in a later generation
  // that does not set it up (rather than another module's slot).
  if (--rootlessScreens == 0) {
    rootlessScreenKey.index = rootlessGCKey.index = rootlessWindowKey.index = rootlessWindowOldPixmapKey.index = -1;
    rootlessGeneration = 0;
  }
  return ok;
}

void RootlessGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format,
                      unsigned long planeMask, char* destination) {
  ScreenPtr screen = drawable->pScreen;
  RootlessScreenRec* rec = RootlessScreen(screen);
  if (IsWindow(drawable)) {
    WindowPtr window = AsWindow(drawable);
    // Drawing lands in the frame's pixels at once; only showing it waits for
    // the redisplay. So the read needs the pixels locked, not a redisplay:
    // unlocking and locking every frame again on each read would cost
    // clients that read a pixel back after each batch of drawing (to wait
    // for it) more than the drawing.
    // The image keeps its size and rows: the renderer reads only what the
    // window's pixmap (the frame, or a redirected window's own) holds and
    // gives zero for the rest of the rectangle.
    RootlessStartDrawing(window);
    if (!RootlessFrameOfTopLevel(window)) return;
    // The opaque top byte of a window without alpha is the frame's, not a
    // plane of the window: it reads as the unused bits of its pixels, 0.
    if (RootlessHasNoAlpha(drawable)) planeMask &= (uint64_t{1} << drawable->depth) - 1;
  }
  Unwrapped below(rec->GetImage);
  screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
}

void RootlessSourceValidate(DrawablePtr drawable, int x, int y, int width, int height) {
  ScreenPtr screen = drawable->pScreen;
  if (IsWindow(drawable)) RootlessStartDrawing(AsWindow(drawable));
  Unwrapped below(RootlessScreen(screen)->SourceValidate);
  if (screen->SourceValidate) screen->SourceValidate(drawable, x, y, width, height);
}

// The row of a locked frame's pixels at a screen row, as words.
FbBits* FrameRow(const RootlessFrame* frame, int y) {
  return reinterpret_cast<FbBits*>(frame->bits + static_cast<ptrdiff_t>(y - frame->y) * frame->bytesPerRow);
}

// Composite's automatic redirection paints a redirected top-level window
// back into its parent, the root, which a rootless screen never shows: the
// window shows in its frame, so the changed pixels are copied there (opaque
// for a window without alpha). True when the composite was such a painting,
// done or (without a frame to show it) dropped.
bool PaintedIntoFrame(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                      int16_t ySrc, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  if (op != PictOpSrc || mask || !source->pDrawable || source->pDrawable->type != DRAWABLE_PIXMAP) return false;
  if (!IsWindow(destination->pDrawable) || AsWindow(destination->pDrawable)->parent) return false;
  WindowPtr root = AsWindow(destination->pDrawable);
  auto* pixmap = reinterpret_cast<PixmapPtr>(source->pDrawable);
  ScreenPtr screen = root->drawable.pScreen;
  // The window's contents: a pixmap of its outer size placed at its outer
  // corner (the window draws through a view of it).
  auto paintsFrom = [&](WindowPtr w) {
    const int bw = w->borderWidth;
    return w->redirectDraw && pixmap->screen_x == w->drawable.x - bw && pixmap->screen_y == w->drawable.y - bw &&
           pixmap->drawable.width == w->drawable.width + 2 * bw && pixmap->drawable.height == w->drawable.height + 2 * bw;
  };
  WindowPtr top = root->firstChild;
  while (top && !paintsFrom(top)) top = top->nextSib;
  if (!top) return false;
  RootlessFrame* frame = RootlessFrameOf(top);
  if (!frame || !top->realized || pixmap->drawable.bitsPerPixel != 32 || top->drawable.bitsPerPixel != 32 ||
      !destination->pCompositeClip || !RootlessLockFrame(frame))
    return true;
  // Screen coordinates: the destination rectangle within the root's clip,
  // the source pixmap and the frame.
  const int dx = root->drawable.x + xDst - xSrc, dy = root->drawable.y + yDst - ySrc;
  const Box rect{Clamp16(std::max({root->drawable.x + xDst, dx, frame->x})),
                 Clamp16(std::max({root->drawable.y + yDst, dy, frame->y})),
                 Clamp16(std::min({root->drawable.x + xDst + width, dx + pixmap->drawable.width,
                                   frame->x + static_cast<int>(frame->width)})),
                 Clamp16(std::min({root->drawable.y + yDst + height, dy + pixmap->drawable.height,
                                   frame->y + static_cast<int>(frame->height)}))};
  if (rect.x1 >= rect.x2 || rect.y1 >= rect.y2) return true;
  Region region;
  miRegionInit(&region, &rect, 1);
  miIntersect(&region, &region, destination->pCompositeClip);
  const auto* src = static_cast<const FbBits*>(pixmap->devPrivate.ptr);
  const FbStride srcStride = pixmap->devKind / static_cast<int>(sizeof(FbBits));
  const FbStride dstStride = frame->bytesPerRow / static_cast<int>(sizeof(FbBits));
  const bool opaque = RootlessHasNoAlpha(&top->drawable);
  const Box* box = miRegionRects(&region);
  for (int n = miRegionNumRects(&region); n > 0; --n, ++box) {
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    FbBits* dst = FrameRow(frame, box->y1);
    const int dstX = (box->x1 - frame->x) * 32;
    fbBlt(src + static_cast<ptrdiff_t>(box->y1 - dy) * srcStride, srcStride, (box->x1 - dx) * 32, dst, dstStride, dstX,
          w * 32, h, GXcopy, FbAllOnes, 32, false, false);
    if (opaque) fbSolid(dst, dstStride, dstX, 32, w * 32, h, 0x00ffffff, 0xff000000);
  }
  if (miRegionNotEmpty(&region)) {
    RootlessProcs(screen)->DamageRects(frame->frameId, miRegionNumRects(&region), miRegionRects(&region), -frame->x,
                                       -frame->y);
    RootlessQueueRedisplay(screen);
  }
  miRegionUninit(&region);
  return true;
}

// The root shows nothing of its own: what a read of it finds on a rootless
// screen is the frames over it, the topmost at each pixel (a window being
// redirected takes its first contents from there).
void RootlessGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* dest) {
  ScreenPtr screen = drawable->pScreen;
  {
    Unwrapped below(RootlessScreen(screen)->GetSpans);
    screen->GetSpans(drawable, maxWidth, points, widths, count, dest);
  }
  if (!IsWindow(drawable) || AsWindow(drawable)->parent || drawable->bitsPerPixel != 32) return;
  WindowPtr root = AsWindow(drawable);
  const FbBits colour = drawable->depth < 32 ? 0x00ffffff : FbAllOnes;
  for (WindowPtr top = root->lastChild; top; top = top->prevSib) {
    RootlessFrame* frame = RootlessFrameOf(top);
    if (!frame || !top->realized || top->drawable.bitsPerPixel != 32 || !RootlessLockFrame(frame)) continue;
    char* out = dest;
    for (int i = 0; i < count; i++) {
      const int spanWidth = std::max(widths[i], 0);
      const int x = points[i].x + drawable->x, y = points[i].y + drawable->y;
      const int x1 = std::max(x, frame->x), x2 = std::min(x + spanWidth, frame->x + static_cast<int>(frame->width));
      if (y >= frame->y && y < frame->y + static_cast<int>(frame->height) && x1 < x2) {
        const FbBits* in = FrameRow(frame, y) + (x1 - frame->x);
        auto* pixels = reinterpret_cast<uint32_t*>(out) + (x1 - x);
        for (int k = 0; k < x2 - x1; k++) pixels[k] = in[k] & colour;
      }
      out += PixmapBytePad(static_cast<uint64_t>(spanWidth), drawable->depth);
    }
  }
}

void RootlessComposite(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                       int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                       uint16_t height) {
  ScreenPtr screen = destination->pDrawable->pScreen;
  PictureScreenPtr ps = GetPictureScreen(screen);
  if (PaintedIntoFrame(op, source, mask, destination, xSrc, ySrc, xDst, yDst, width, height)) return;
  StartDrawingOnPicture(source);
  StartDrawingOnPicture(mask);
  StartDrawingOnPicture(destination);
  {
    Unwrapped below(RootlessScreen(screen)->Composite);
    ps->Composite(op, source, mask, destination, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
  }
  if (WindowPtr window = FramedPictureWindow(destination)) RootlessDamageRect(window, xDst, yDst, width, height);
}

// Exposed pixels become the window's own: made opaque before the layers
// below paint the background (if any) and tell the clients.
void RootlessWindowExposures(WindowPtr window, RegionPtr paint, RegionPtr other) {
  if (paint) RootlessMakeOpaque(window, paint);
  Unwrapped below(RootlessScreen(window->drawable.pScreen)->WindowExposures);
  if (window->drawable.pScreen->WindowExposures) window->drawable.pScreen->WindowExposures(window, paint, other);
}

void RootlessGlyphs(uint8_t op, PicturePtr source, PicturePtr destination, PictFormatPtr maskFormat, int16_t xSrc,
                    int16_t ySrc, int nlist, GlyphListPtr lists, GlyphPtr* glyphs) {
  ScreenPtr screen = destination->pDrawable->pScreen;
  PictureScreenPtr ps = GetPictureScreen(screen);
  StartDrawingOnPicture(source);
  StartDrawingOnPicture(destination);
  {
    Unwrapped below(RootlessScreen(screen)->Glyphs);
    ps->Glyphs(op, source, destination, maskFormat, xSrc, ySrc, nlist, lists, glyphs);
  }
  WindowPtr window = FramedPictureWindow(destination);
  if (!window) return;
  // Glyph origins are placed from the destination's origin by the lists'
  // offsets (the source position only says where the source is read), so
  // the pen starts there, in screen coordinates.
  int x = window->drawable.x, y = window->drawable.y;
  for (int l = 0; l < nlist; l++) {
    x += lists[l].xOff;
    y += lists[l].yOff;
    const int n = lists[l].len;
    if (n <= 0) continue;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int i = 0; i < n; i++) {
      const xGlyphInfo& info = (*glyphs++)->info;
      const int gx = x - info.x, gy = y - info.y;
      if (i == 0) {
        x1 = gx, y1 = gy, x2 = gx + info.width, y2 = gy + info.height;
      } else {
        x1 = std::min(x1, gx), y1 = std::min(y1, gy);
        x2 = std::max(x2, gx + static_cast<int>(info.width)), y2 = std::max(y2, gy + static_cast<int>(info.height));
      }
      x += info.xOff;
      y += info.yOff;
    }
    Box box{Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)};
    RootlessDamageBox(window, &box);
  }
}

bool AllocatePrivates(ScreenPtr screen) {
  if (rootlessGeneration != serverGeneration) {
    rootlessScreenKey.index = AllocateScreenPrivateIndex();
    rootlessGCKey.index = AllocateGCPrivateIndex();
    rootlessWindowKey.index = AllocateWindowPrivateIndex();
    rootlessWindowOldPixmapKey.index = AllocateWindowPrivateIndex();
    if (rootlessScreenKey.index < 0 || rootlessGCKey.index < 0 || rootlessWindowKey.index < 0 ||
        rootlessWindowOldPixmapKey.index < 0)
      return false;
    rootlessGeneration = serverGeneration;
    rootlessScreens = 0;
  }
  return AllocateGCPrivate(screen, rootlessGCKey.index, sizeof(RootlessGCRec)) &&
         AllocateWindowPrivate(screen, rootlessWindowKey.index, 0) &&
         AllocateWindowPrivate(screen, rootlessWindowOldPixmapKey.index, 0);
}

}  // namespace

bool RootlessInit(ScreenPtr screen, RootlessFrameProcs* procs) {
  if (!AllocatePrivates(screen)) return false;
  auto* rec = static_cast<RootlessScreenRec*>(Xcalloc(sizeof(RootlessScreenRec)));
  if (!rec) return false;
  if (!RegisterBlockAndWakeupHandlers(RootlessBlockHandler, RootlessWakeupHandler, screen)) {
    Xfree(rec);
    return false;
  }
  rec->frameProcs = procs;
  rootlessScreenKey.Set(screen, rec);
  rootlessScreens++;

  WrapChain& chain = screen->wraps;
  WrapSlot(chain, screen->CreateScreenResources, rec->CreateScreenResources, RootlessCreateScreenResources);
  WrapSlot(chain, screen->CloseScreen, rec->CloseScreen, RootlessCloseScreen);
  WrapSlot(chain, screen->CreateGC, rec->CreateGC, RootlessCreateGC);
  WrapSlot(chain, screen->PaintWindowBackground, rec->PaintWindowBackground, RootlessPaintWindowBackground);
  WrapSlot(chain, screen->PaintWindowBorder, rec->PaintWindowBorder, RootlessPaintWindowBorder);
  WrapSlot(chain, screen->CopyWindow, rec->CopyWindow, RootlessCopyWindow);
  WrapSlot(chain, screen->GetImage, rec->GetImage, RootlessGetImage);
  WrapSlot(chain, screen->SourceValidate, rec->SourceValidate, RootlessSourceValidate);
  WrapSlot(chain, screen->CreateWindow, rec->CreateWindow, RootlessCreateWindow);
  WrapSlot(chain, screen->DestroyWindow, rec->DestroyWindow, RootlessDestroyWindow);
  WrapSlot(chain, screen->RealizeWindow, rec->RealizeWindow, RootlessRealizeWindow);
  WrapSlot(chain, screen->UnrealizeWindow, rec->UnrealizeWindow, RootlessUnrealizeWindow);
  WrapSlot(chain, screen->MoveWindow, rec->MoveWindow, RootlessMoveWindow);
  WrapSlot(chain, screen->PositionWindow, rec->PositionWindow, RootlessPositionWindow);
  WrapSlot(chain, screen->ResizeWindow, rec->ResizeWindow, RootlessResizeWindow);
  WrapSlot(chain, screen->RestackWindow, rec->RestackWindow, RootlessRestackWindow);
  WrapSlot(chain, screen->ReparentWindow, rec->ReparentWindow, RootlessReparentWindow);
  WrapSlot(chain, screen->ChangeBorderWidth, rec->ChangeBorderWidth, RootlessChangeBorderWidth);
  WrapSlot(chain, screen->MarkOverlappedWindows, rec->MarkOverlappedWindows, RootlessMarkOverlappedWindows);
  WrapSlot(chain, screen->ValidateTree, rec->ValidateTree, RootlessValidateTree);
  WrapSlot(chain, screen->ChangeWindowAttributes, rec->ChangeWindowAttributes, RootlessChangeWindowAttributes);
  WrapSlot(chain, screen->SetShape, rec->SetShape, RootlessSetShape);
  WrapSlot(chain, screen->WindowExposures, rec->WindowExposures, RootlessWindowExposures);
  WrapSlot(chain, screen->GetSpans, rec->GetSpans, RootlessGetSpans);

  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (ps) {
    WrapSlot(ps->wraps, ps->Composite, rec->Composite, RootlessComposite);
    WrapSlot(ps->wraps, ps->Glyphs, rec->Glyphs, RootlessGlyphs);
  }
  return true;
}
