// Back buffers as pixmaps of the window's size, drawn only through the
// screen's pixmap procedures and GC operations, so they run on any screen.
#include "mi/midbe.h"

#include "dix/main.h"
#include "os/os.h"
#include "proto/dbeproto.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "windows/drawing/pixmap.h"
#include "windows/gc/gc.h"
#include "windows/tree/configure.h"
#include "windows/tree/window.h"

namespace {

// The implementation's slot area in a window record.
struct MiDbeWindowPrivPrivRec {
  PixmapPtr backBuffer;
  PixmapPtr frontBuffer;
  DbeWindowPrivRec* owner;
};

// Copied from the extension's screen record at start-up.
RESTYPE dbeDrawableResType = 0;
int dbeScreenPrivIndex = -1;
int dbeWindowPrivIndex = -1;
// The slot is numbered once per generation, for every screen.
int miDbeWindowPrivPrivIndex = -1;
uint32_t miDbePrivPrivGeneration = 0;

DbeScreenPrivRec* ScreenPriv(ScreenPtr screen) {
  return static_cast<DbeScreenPrivRec*>(screen->devPrivates[dbeScreenPrivIndex].ptr);
}
DbeWindowPrivRec* WindowPriv(WindowPtr window) {
  return static_cast<DbeWindowPrivRec*>(window->devPrivates[dbeWindowPrivIndex].ptr);
}
MiDbeWindowPrivPrivRec* PrivPriv(DbeWindowPrivRec* windowPriv) {
  return static_cast<MiDbeWindowPrivPrivRec*>(windowPriv->devPrivates[miDbeWindowPrivPrivIndex].ptr);
}

DrawablePtr AsDrawable(PixmapPtr pixmap) { return &pixmap->drawable; }
DrawablePtr AsDrawable(WindowPtr window) { return &window->drawable; }

// Copies a box of source to (toX, toY) in destination through the GC.
void CopyBox(DrawablePtr source, DrawablePtr destination, GCPtr gc, int x, int y, int width, int height, int toX,
             int toY) {
  if (width <= 0 || height <= 0) return;
  ValidateGC(destination, gc);
  if (RegionPtr exposed = gc->ops->CopyArea(source, destination, gc, x, y, width, height, toX, toY))
    miRegionDestroy(exposed);
}

// Fills the whole pixmap through the GC.
void FillPixmap(PixmapPtr pixmap, GCPtr gc) {
  ValidateGC(&pixmap->drawable, gc);
  xRectangle all{0, 0, pixmap->drawable.width, pixmap->drawable.height};
  gc->ops->PolyFillRect(&pixmap->drawable, gc, 1, &all);
}

// Every buffer name of the window names the back pixmap.
void NameBackBuffer(DbeWindowPrivRec* windowPriv, PixmapPtr back) {
  for (int i = 0; i < windowPriv->nBufferIDs; i++) ChangeResourceValue(windowPriv->IDs[i], dbeDrawableResType, back);
}

bool miDbeGetVisualInfo(ScreenPtr screen, DbeScreenVisualInfo* out) {
  int count = 0;
  for (int d = 0; d < screen->numDepths; d++) count += screen->allowedDepths[d].numVids;
  if (count == 0) return false;
  auto* infos = static_cast<DbeVisualInfo*>(Xalloc(static_cast<long>(count) * long{sizeof(DbeVisualInfo)}));
  if (!infos) return false;
  int n = 0;
  for (int d = 0; d < screen->numDepths; d++) {
    const DepthRecord& depth = screen->allowedDepths[d];
    for (int v = 0; v < depth.numVids; v++) infos[n++] = DbeVisualInfo{depth.vids[v], depth.depth, 0};
  }
  out->count = count;
  out->visinfo = infos;
  return true;
}

int miDbeAllocBackBufferName(WindowPtr window, XID buffer, int /*swapAction*/) {
  ScreenPtr screen = window->drawable.pScreen;
  DbeWindowPrivRec* windowPriv = WindowPriv(window);
  MiDbeWindowPrivPrivRec* priv = PrivPriv(windowPriv);
  // A further name of buffers the window has already.
  if (windowPriv->nBufferIDs > 0)
    return AddResource(buffer, dbeDrawableResType, priv->backBuffer) ? Success : BadAlloc;

  priv->owner = windowPriv;
  const int depth = window->drawable.depth;
  PixmapPtr front = screen->CreatePixmap(screen, windowPriv->width, windowPriv->height, depth);
  PixmapPtr back = front ? screen->CreatePixmap(screen, windowPriv->width, windowPriv->height, depth) : nullptr;
  // The caller takes the name off the window record on failure; the
  // pixmaps are this side's to give back.
  if (!back || !AddResource(buffer, dbeDrawableResType, back)) {
    if (back) screen->DestroyPixmap(back);
    if (front) screen->DestroyPixmap(front);
    return BadAlloc;
  }
  priv->frontBuffer = front;
  priv->backBuffer = back;

  // The back buffer starts as the window's background; the front one is
  // written before it is ever read.
  if (GCPtr gc = GetScratchGC(depth, screen)) {
    if (ScreenPriv(screen)->SetupBackgroundPainter(window, gc)) FillPixmap(back, gc);
    FreeScratchGC(gc);
  }
  return Success;
}

int miDbeSwapBuffers(ClientPtr /*client*/, int* count, DbeSwapInfoRec* list) {
  WindowPtr window = list[0].window;
  ScreenPtr screen = window->drawable.pScreen;
  DbeWindowPrivRec* windowPriv = WindowPriv(window);
  MiDbeWindowPrivPrivRec* priv = PrivPriv(windowPriv);
  GCPtr gc = GetScratchGC(window->drawable.depth, screen);
  if (!gc) return BadAlloc;
  const int width = window->drawable.width, height = window->drawable.height;
  const uint8_t action = list[0].swapAction;

  // Untouched: the new back buffer is what the window shows now.
  if (action == XdbeUntouched)
    CopyBox(AsDrawable(window), AsDrawable(priv->frontBuffer), gc, 0, 0, width, height, 0, 0);
  CopyBox(AsDrawable(priv->backBuffer), AsDrawable(window), gc, 0, 0, width, height, 0, 0);
  if (action == XdbeBackground) {
    if (ScreenPriv(screen)->SetupBackgroundPainter(window, gc)) FillPixmap(priv->backBuffer, gc);
  } else if (action == XdbeUntouched) {
    PixmapPtr old = priv->backBuffer;
    priv->backBuffer = priv->frontBuffer;
    priv->frontBuffer = old;
    NameBackBuffer(windowPriv, priv->backBuffer);
  }
  // Undefined and Copied leave the back buffer as it is.

  // The last entry takes the place of the one done.
  if (*count > 1) list[0] = list[*count - 1];
  list[*count - 1] = DbeSwapInfoRec{};
  (*count)--;
  FreeScratchGC(gc);
  return Success;
}

void miDbeWinPrivDelete(DbeWindowPrivRec* windowPriv, XID /*buffer*/) {
  if (windowPriv->nBufferIDs != 0) return;
  MiDbeWindowPrivPrivRec* priv = PrivPriv(windowPriv);
  ScreenPtr screen = windowPriv->window->drawable.pScreen;
  if (priv->backBuffer) screen->DestroyPixmap(priv->backBuffer);
  if (priv->frontBuffer) screen->DestroyPixmap(priv->frontBuffer);
  priv->backBuffer = priv->frontBuffer = nullptr;
}

void miDbeResetProc(ScreenPtr screen) { UnwrapSlot(screen->wraps, ScreenPriv(screen)->PositionWindow); }

// Frees every buffer name of the window (the last one frees its record).
void FreeAllBufferNames(WindowPtr window) {
  while (DbeWindowPrivRec* windowPriv = WindowPriv(window)) FreeResource(windowPriv->IDs[0], RT_NONE);
}

// New buffers of the window's new size, the old contents placed by its
// bit gravity and the rest cleared to the background.
bool miDbePositionWindow(WindowPtr window, int x, int y) {
  ScreenPtr screen = window->drawable.pScreen;
  DbeScreenPrivRec* screenPriv = ScreenPriv(screen);
  bool result;
  {
    Unwrapped below(screenPriv->PositionWindow);
    result = screen->PositionWindow(window, x, y);
  }
  DbeWindowPrivRec* windowPriv = WindowPriv(window);
  if (!windowPriv) return result;
  const int width = window->drawable.width, height = window->drawable.height;
  const int dx = x - windowPriv->x, dy = y - windowPriv->y;
  // A move alone keeps the buffers; the position is kept for the static
  // gravity of a later resize, which is relative to where the window was
  // just before it.
  windowPriv->x = static_cast<int16_t>(x);
  windowPriv->y = static_cast<int16_t>(y);
  if (windowPriv->width == width && windowPriv->height == height) return result;

  const int oldWidth = windowPriv->width, oldHeight = windowPriv->height;
  const int dw = width - oldWidth, dh = height - oldHeight;
  int toX = 0, toY = 0;
  GravityTranslate(0, 0, -dx, -dy, dw, dh, window->bitGravity, &toX, &toY);
  bool clear = dw > 0 || dh > 0 || window->bitGravity == ForgetGravity;
  // The part of the old contents that lands inside the new size.
  int fromX = 0, fromY = 0, copyWidth = oldWidth, copyHeight = oldHeight;
  if (toX < 0) {
    copyWidth += toX;
    fromX = -toX;
    toX = 0;
  }
  if (toX + copyWidth > width) copyWidth = width - toX;
  if (toY < 0) {
    copyHeight += toY;
    fromY = -toY;
    toY = 0;
  }
  if (toY + copyHeight > height) copyHeight = height - toY;
  windowPriv->width = static_cast<uint16_t>(width);
  windowPriv->height = static_cast<uint16_t>(height);

  MiDbeWindowPrivPrivRec* priv = PrivPriv(windowPriv);
  const int depth = window->drawable.depth;
  GCPtr gc = GetScratchGC(depth, screen);
  PixmapPtr front = gc ? screen->CreatePixmap(screen, width, height, depth) : nullptr;
  PixmapPtr back = front ? screen->CreatePixmap(screen, width, height, depth) : nullptr;
  if (!back) {
    // Without new buffers the window stops being double-buffered.
    if (front) screen->DestroyPixmap(front);
    if (gc) FreeScratchGC(gc);
    FreeAllBufferNames(window);
    return false;
  }
  if (clear && !screenPriv->SetupBackgroundPainter(window, gc)) clear = false;
  if (clear) {
    FillPixmap(front, gc);
    FillPixmap(back, gc);
  }
  if (window->bitGravity != ForgetGravity) {
    CopyBox(AsDrawable(priv->frontBuffer), AsDrawable(front), gc, fromX, fromY, copyWidth, copyHeight, toX, toY);
    CopyBox(AsDrawable(priv->backBuffer), AsDrawable(back), gc, fromX, fromY, copyWidth, copyHeight, toX, toY);
  }
  screen->DestroyPixmap(priv->frontBuffer);
  screen->DestroyPixmap(priv->backBuffer);
  priv->frontBuffer = front;
  priv->backBuffer = back;
  NameBackBuffer(windowPriv, back);
  FreeScratchGC(gc);
  return result;
}

}  // namespace

bool miDbeInit(ScreenPtr screen, DbeScreenPrivRec* screenPriv) {
  dbeDrawableResType = screenPriv->dbeDrawableResType;
  dbeScreenPrivIndex = screenPriv->dbeScreenPrivIndex;
  dbeWindowPrivIndex = screenPriv->dbeWindowPrivIndex;
  if (miDbePrivPrivGeneration != serverGeneration) {
    miDbeWindowPrivPrivIndex = screenPriv->AllocWinPrivPrivIndex();
    miDbePrivPrivGeneration = serverGeneration;
  }
  if (!screenPriv->AllocWinPrivPriv(screen, miDbeWindowPrivPrivIndex, sizeof(MiDbeWindowPrivPrivRec)))
    return false;
  WrapSlot(screen->wraps, screen->PositionWindow, screenPriv->PositionWindow, miDbePositionWindow);
  screenPriv->GetVisualInfo = miDbeGetVisualInfo;
  screenPriv->AllocBackBufferName = miDbeAllocBackBufferName;
  screenPriv->SwapBuffers = miDbeSwapBuffers;
  screenPriv->BeginIdiom = nullptr;
  screenPriv->EndIdiom = nullptr;
  screenPriv->WinPrivDelete = miDbeWinPrivDelete;
  screenPriv->ResetProc = miDbeResetProc;
  screenPriv->ValidateBuffer = [](WindowPtr, XID, bool) {};
  return true;
}
