// The rootless layer's shared state: frames of top-level windows, the
// drawing bracket that points windows at their frame's pixels, damage and
// the redisplay that shows it, and the screen pixmap nothing draws into.
#include "rootless/rootlessCommon.h"

#include <cstring>

#include "fb/fb.h"
#include "os/os.h"
#include "windows/tree/window.h"

unsigned rootless_CopyBytes_threshold = 0;
unsigned rootless_FillBytes_threshold = 0;
unsigned rootless_CompositePixels_threshold = 0;
unsigned rootless_CopyWindow_threshold = 0;
int rootlessGlobalOffsetX = 0;
int rootlessGlobalOffsetY = 0;

PrivateKey<RootlessScreenRec> rootlessScreenKey;
PrivateKey<RootlessGCRec> rootlessGCKey;
PrivateKey<RootlessFrame> rootlessWindowKey;
PrivateKey<PixmapRec> rootlessWindowOldPixmapKey;

namespace {

// Frames are shown at most this often while damage keeps coming.
constexpr uint32_t kRedisplayMillis = 10;

// Puts back the pixmap a window had before it was pointed at its frame.
int RestoreOldPixmap(WindowPtr window, void*) {
  if (PixmapPtr old = rootlessWindowOldPixmapKey.Get(window)) {
    rootlessWindowOldPixmapKey.Set(window, nullptr);
    window->drawable.pScreen->SetWindowPixmap(window, old);
  }
  return WT_WALKCHILDREN;
}

}  // namespace

// ---- Frames -------------------------------------------------------------------

WindowPtr TopLevelParent(WindowPtr window) {
  if (!window || !window->parent) return window;
  while (window->parent && window->parent->parent) window = window->parent;
  return window->parent ? window : nullptr;
}

RootlessFrame* RootlessFrameOfTopLevel(WindowPtr window) {
  if (rootlessWindowKey.index < 0) return nullptr;
  WindowPtr top = TopLevelParent(window);
  return top ? RootlessFrameOf(top) : nullptr;
}

bool IsFramedWindow(WindowPtr window) { return window && window->realized && RootlessFrameOfTopLevel(window); }

RootlessFrameID RootlessFrameForWindow(WindowPtr window, bool create) {
  WindowPtr top = TopLevelParent(window);
  if (!top || rootlessWindowKey.index < 0) return 0;
  RootlessFrame* frame = RootlessFrameOf(top);
  if (!frame && create && window->drawable.c_class == InputOutput) frame = RootlessEnsureFrame(top);
  return frame ? frame->frameId : 0;
}

RegionPtr RootlessCopyFrameShape(WindowPtr window) {
  RegionPtr bounding = window->optional ? window->optional->boundingShape : nullptr;
  if (!bounding) return nullptr;
  RegionPtr shape = miRegionCreate(nullptr, 1);
  if (!shape) return nullptr;
  if (!miRegionCopy(shape, bounding)) {
    miRegionDestroy(shape);
    return nullptr;
  }
  miTranslateRegion(shape, window->borderWidth, window->borderWidth);
  return shape;
}

void RootlessFillFrame(RootlessFrame* frame, WindowPtr window) {
  const int bw = window->borderWidth;
  frame->x = window->drawable.x - bw;
  frame->y = window->drawable.y - bw;
  frame->width = window->drawable.width + 2u * bw;
  frame->height = window->drawable.height + 2u * bw;
  frame->borderWidth = bw;
  frame->window = window;
}

bool RootlessWindowFitsFrame(WindowPtr window) {
  const unsigned border = 2u * window->borderWidth;
  return RootlessFrameFits(window->drawable.width + border, window->drawable.height + border);
}

RootlessFrame* RootlessEnsureFrame(WindowPtr window) {
  if (RootlessFrame* frame = RootlessFrameOf(window)) return frame;
  if (!window->parent || window->parent->parent || window->drawable.c_class != InputOutput) return nullptr;
  if (!RootlessWindowFitsFrame(window)) return nullptr;
  ScreenPtr screen = window->drawable.pScreen;
  auto* frame = static_cast<RootlessFrame*>(Xcalloc(sizeof(RootlessFrame)));
  if (!frame) return nullptr;
  RootlessFillFrame(frame, window);
  rootlessWindowKey.Set(window, frame);
  RegionPtr shape = RootlessCopyFrameShape(window);
  const bool made = RootlessProcs(screen)->CreateFrame(frame, screen, RootlessGlobalX(screen, frame->x),
                                                       RootlessGlobalY(screen, frame->y), shape);
  if (shape) miRegionDestroy(shape);
  if (!made) {
    rootlessWindowKey.Set(window, nullptr);
    Xfree(frame);
    return nullptr;
  }
  return frame;
}

void RootlessDestroyFrame(WindowPtr window, RootlessFrame* frame) {
  // The pixels are unlocked and no window is left pointing at them.
  RootlessStopFrameDrawing(frame, false);
  RootlessProcs(window->drawable.pScreen)->DestroyFrame(frame->frameId);
  Xfree(frame);
  rootlessWindowKey.Set(window, nullptr);
}

Box RootlessDrawingBounds(WindowPtr window) {
  RootlessFrame* frame = RootlessDrawsOffScreen(window) ? nullptr : RootlessFrameOfTopLevel(window);
  if (frame) {
    WindowPtr top = TopLevelParent(window);
    const int x = top->drawable.x - static_cast<int>(top->borderWidth);
    const int y = top->drawable.y - static_cast<int>(top->borderWidth);
    return {Clamp16(x), Clamp16(y), Clamp16(x + static_cast<int>(frame->width)),
            Clamp16(y + static_cast<int>(frame->height))};
  }
  return RootlessPixmapBounds(window->drawable.pScreen->GetWindowPixmap(window));
}

Box RootlessPixmapBounds(const PixmapRec* pixmap) {
  if (!pixmap) return {0, 0, 0, 0};
  const int x = pixmap->screen_x, y = pixmap->screen_y;
  return {Clamp16(x), Clamp16(y), Clamp16(x + pixmap->drawable.width), Clamp16(y + pixmap->drawable.height)};
}

// ---- The drawing bracket ---------------------------------------------------------

void RootlessRebasePixmap(PixmapPtr pixmap, uint8_t* bits, int x, int y) {
  const int bpp = pixmap->drawable.bitsPerPixel;
  auto* data = bits - (static_cast<ptrdiff_t>(x) * bpp / 8 + static_cast<ptrdiff_t>(y) * pixmap->devKind);
  pixmap->drawable.x = 0;
  if (bpp != 32) {
    // The renderer wants whole words: the bytes cut off the address come
    // back as the pixmap's x offset.
    const int cut = static_cast<int>(reinterpret_cast<uintptr_t>(data) & 3);
    data -= cut;
    pixmap->drawable.x = static_cast<int16_t>(cut / (bpp / 8));
  }
  pixmap->devPrivate.ptr = data;
  pixmap->screen_x = static_cast<int16_t>(x);
  pixmap->screen_y = static_cast<int16_t>(y);
}

bool RootlessDrawsOffScreen(WindowPtr window) {
  for (WindowPtr w = window; w; w = w->parent)
    if (w->redirectDraw) return true;
  return false;
}

bool RootlessLockFrame(RootlessFrame* frame) {
  if (frame->drawing) return true;
  WindowPtr top = frame->window;
  ScreenPtr screen = top->drawable.pScreen;
  RootlessFrameProcs* procs = RootlessProcs(screen);
  procs->StartDrawing(frame->frameId, &frame->bits, &frame->bytesPerRow);
  PixmapPtr pixmap = GetScratchPixmapHeader(screen, static_cast<int>(frame->width), static_cast<int>(frame->height),
                                            top->drawable.depth, top->drawable.bitsPerPixel, frame->bytesPerRow,
                                            frame->bits);
  if (!pixmap) {
    // Without a header nothing can draw into the pixels: leave them unlocked.
    procs->StopDrawing(frame->frameId, false);
    return false;
  }
  RootlessRebasePixmap(pixmap, frame->bits, top->drawable.x - top->borderWidth, top->drawable.y - top->borderWidth);
  frame->pixmap = pixmap;
  frame->drawing = 1;
  return true;
}

void RootlessStartDrawing(WindowPtr window) {
  // A window redirected off screen, or inside one, draws into the pixmap it
  // was given, never into a frame.
  if (RootlessDrawsOffScreen(window)) return;
  RootlessFrame* frame = RootlessFrameOfTopLevel(window);
  if (!frame || !RootlessLockFrame(frame)) return;
  ScreenPtr screen = window->drawable.pScreen;
  PixmapPtr current = screen->GetWindowPixmap(window);
  if (current == frame->pixmap) return;
  // A window already pointed at this frame keeps the pixmap it had first.
  if (!rootlessWindowOldPixmapKey.Get(window)) rootlessWindowOldPixmapKey.Set(window, current);
  screen->SetWindowPixmap(window, frame->pixmap);
}

void RootlessRestoreOldPixmaps(WindowPtr window) { TraverseTree(window, RestoreOldPixmap, nullptr); }

void RootlessStopFrameDrawing(RootlessFrame* frame, bool flush) {
  RootlessFrameProcs* procs = RootlessProcs(frame->window->drawable.pScreen);
  if (!frame->drawing) {
    if (flush) procs->UpdateRegion(frame->frameId, nullptr);
    return;
  }
  procs->StopDrawing(frame->frameId, flush);
  // The windows go back to their own pixmaps before the header goes, so
  // that none ever points at a freed header.
  RootlessRestoreOldPixmaps(frame->window);
  FreeScratchPixmapHeader(frame->pixmap);
  frame->pixmap = nullptr;
  frame->bits = nullptr;
  frame->drawing = 0;
}

void RootlessStopDrawing(WindowPtr window, bool flush) {
  RootlessFrame* frame = RootlessFrameOfTopLevel(window);
  if (!frame) return;
  RootlessStopFrameDrawing(frame, flush);
  if (flush && frame->reorderPending) {
    frame->reorderPending = 0;
    RootlessReorderWindow(frame->window);
  }
}

// ---- Damage ------------------------------------------------------------------------

void RootlessDamageRegion(WindowPtr window, RegionPtr region) {
  RootlessFrame* frame = RootlessFrameOfTopLevel(window);
  if (!frame) return;
  const Box& clip = window->borderClip.extents;
  const Box& r = region->extents;
  if (clip.x1 >= r.x2 || r.x1 >= clip.x2 || clip.y1 >= r.y2 || r.y1 >= clip.y2) return;
  ScreenPtr screen = window->drawable.pScreen;
  RootlessFrameProcs* procs = RootlessProcs(screen);
  if (miRegionNumRects(region) == 1) {
    switch (miRectIn(&window->borderClip, &region->extents)) {
      case rgnIN:
        procs->DamageRects(frame->frameId, 1, &region->extents, -frame->x, -frame->y);
        RootlessQueueRedisplay(screen);
        return;
      case rgnOUT:
        return;
      default:
        break;
    }
  }
  Region clipped;
  miRegionInit(&clipped, nullptr, 0);
  miIntersect(&clipped, &window->borderClip, region);
  // Extents that overlap do not mean pixels that do: nothing is marked and
  // no redisplay armed for an empty intersection.
  if (miRegionNotEmpty(&clipped)) {
    procs->DamageRects(frame->frameId, miRegionNumRects(&clipped), miRegionRects(&clipped), -frame->x, -frame->y);
    RootlessQueueRedisplay(screen);
  }
  miRegionUninit(&clipped);
}

void RootlessDamageBox(WindowPtr window, BoxPtr box) {
  if (box->x1 >= box->x2 || box->y1 >= box->y2) return;
  Region region;
  miRegionInit(&region, box, 1);
  RootlessDamageRegion(window, &region);
  miRegionUninit(&region);
}

void RootlessMakeOpaque(WindowPtr window, RegionPtr region, bool damage) {
  if (!RootlessHasNoAlpha(&window->drawable) || !IsFramedWindow(window) || RootlessDrawsOffScreen(window) ||
      !miRegionNotEmpty(region))
    return;
  RootlessStartDrawing(window);
  fbFillRegionSolid(&window->drawable, region, 0x00ffffff, 0xff000000);
  if (damage) RootlessDamageRegion(window, region);
}

void RootlessDamageRect(WindowPtr window, int x, int y, int width, int height) {
  x += window->drawable.x;
  y += window->drawable.y;
  Box box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
  RootlessDamageBox(window, &box);
}

// ---- Redisplay ---------------------------------------------------------------------

uint32_t RootlessRedisplayCallback(OsTimerPtr, uint32_t, void* arg) {
  auto* rec = static_cast<RootlessScreenRec*>(arg);
  if (rec->redisplayQueued) {
    // Damage came during the interval: show it and watch one more.
    rec->redisplayQueued = false;
    rec->redisplayExpired = true;
    return kRedisplayMillis;
  }
  rec->redisplayTimerSet = false;
  return 0;
}

void RootlessQueueRedisplay(ScreenPtr screen) {
  RootlessScreenRec* rec = RootlessScreen(screen);
  rec->redisplayQueued = true;
  if (rec->redisplayTimerSet) return;
  rec->redisplayTimer = TimerSet(rec->redisplayTimer, 0, kRedisplayMillis, RootlessRedisplayCallback, rec);
  // Without a timer the next damage tries again: a flag set with no timer
  // behind it would stop every later redisplay.
  rec->redisplayTimerSet = rec->redisplayTimer != nullptr;
}

void RootlessRedisplayScreen(ScreenPtr screen) {
  WindowPtr root = WindowTable[screen->myNum];
  if (!root) return;
  RootlessStopDrawing(root, true);
  for (WindowPtr child = root->firstChild; child; child = child->nextSib)
    if (RootlessFrameOf(child)) RootlessStopDrawing(child, true);
}

void RootlessBlockHandler(void* data, void*, void*) {
  RootlessScreenRec* rec = RootlessScreen(static_cast<ScreenPtr>(data));
  if (!rec || !rec->redisplayExpired) return;
  rec->redisplayExpired = false;
  RootlessRedisplayScreen(static_cast<ScreenPtr>(data));
}

void RootlessWakeupHandler(void*, int, void*) {}

// ---- The screen pixmap -------------------------------------------------------------

bool RootlessUpdateScreenPixmap(ScreenPtr screen) {
  RootlessScreenRec* rec = RootlessScreen(screen);
  PixmapPtr pixmap = screen->GetScreenPixmap(screen);
  if (!pixmap) {
    pixmap = screen->CreatePixmap(screen, 0, 0, screen->rootDepth);
    if (!pixmap) return false;
    screen->SetScreenPixmap(pixmap);
  }
  // A window drawing into this pixmap rather than its frame (when no header
  // could be had for the frame's pixels) is clipped to its frame, anywhere
  // in 16-bit coordinates: the row spans all of them, from x = -32768, so
  // that no such drawing lands outside it.
  constexpr int kRowPixels = 65536 + 32;
  const int bpp = PixmapWidthPaddingInfo[screen->rootDepth].bitsPerPixel;
  const auto rowBytes = static_cast<unsigned>(PixmapBytePad(kRowPixels, screen->rootDepth));
  if (rec->pixmapDataSize < rowBytes) {
    auto* row = static_cast<uint8_t*>(Xalloc(rowBytes));
    if (!row) return false;
    std::memset(row, 0xFF, rowBytes);
    Xfree(rec->pixmapData);
    rec->pixmapData = row;
    rec->pixmapDataSize = rowBytes;
  }
  // Set whenever the screen's size changes: every row is the one row of
  // all-ones bytes.
  screen->ModifyPixmapHeader(pixmap, screen->width, screen->height, screen->rootDepth, bpp,
                             static_cast<int>(rowBytes), rec->pixmapData + 32768 * bpp / 8);
  pixmap->devKind = 0;
  return true;
}

// ---- The huge root ---------------------------------------------------------------

HugeRoot::HugeRoot(WindowPtr window) : root_(window), saved_{} {
  while (root_->parent) root_ = root_->parent;
  saved_ = root_->winSize;
  const Box huge{-32767, -32767, 32767, 32767};
  miRegionInit(&root_->winSize, &huge, 1);
}

HugeRoot::~HugeRoot() {
  miRegionUninit(&root_->winSize);
  root_->winSize = saved_;
}
