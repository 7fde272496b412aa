// The rootless layer's set-up on a screen and its screen-level wrappers:
// screen resources, close, image reads, source validation and Render's
// Composite and Glyphs, each of which locks the frames it touches.
#include <algorithm>

#include "dix/dixutils.h"
#include "dix/main.h"
#include "extensions/render/core/glyph.h"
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
  if (ok) RootlessUpdateScreenPixmap(screen);
  return ok;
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
    RootlessStartDrawing(window);
    RootlessFrame* frame = RootlessFrameOfTopLevel(window);
    if (!frame) return;
    const int x1 = std::max(x + drawable->x, frame->x);
    const int y1 = std::max(y + drawable->y, frame->y);
    const int x2 = std::min(x + drawable->x + width, frame->x + static_cast<int>(frame->width));
    const int y2 = std::min(y + drawable->y + height, frame->y + static_cast<int>(frame->height));
    if (x1 >= x2 || y1 >= y2) return;
    x = x1 - drawable->x;
    y = y1 - drawable->y;
    width = x2 - x1;
    height = y2 - y1;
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

void RootlessComposite(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                       int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                       uint16_t height) {
  ScreenPtr screen = destination->pDrawable->pScreen;
  PictureScreenPtr ps = GetPictureScreen(screen);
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

  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (ps) {
    WrapSlot(ps->wraps, ps->Composite, rec->Composite, RootlessComposite);
    WrapSlot(ps->wraps, ps->Glyphs, rec->Glyphs, RootlessGlyphs);
  }
  return true;
}
