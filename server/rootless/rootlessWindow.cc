// The rootless layer's window operations: each keeps the frame of a
// top-level window in step with what the window layer does to the window
// (create, show, hide, move, resize, restack, reshape, hand over, destroy),
// keeps the frame's pixels right across moves and resizes, and sends window
// painting and scrolling into the frame.
#include <algorithm>
#include <cstring>
#include <optional>

#include "dix/atom.h"
#include "dix/main.h"
#include "fb/fb.h"
#include "os/os.h"
#include "rootless/rootlessCommon.h"
#include "windows/properties/property.h"
#include "windows/tree/configure.h"
#include "windows/tree/winattr.h"
#include "windows/tree/window.h"

namespace {

RootlessScreenRec* ScreenRecOf(WindowPtr window) { return RootlessScreen(window->drawable.pScreen); }
RootlessFrameProcs* ProcsOf(WindowPtr window) { return RootlessProcs(window->drawable.pScreen); }

// Top-level windows never keep a parent-relative background: there is no
// parent to show through.
void SetBackgroundPixelZero(WindowPtr window) {
  const uint32_t pixel = 0;
  Darwin_X_ChangeWindowAttributes(window, CWBackPixel, &pixel, serverClient);
}

RootlessOuterRect FrameRect(const RootlessFrame* frame) {
  return {frame->x, frame->y, frame->width, frame->height, frame->borderWidth};
}

// A box from the outer rectangle.
Box BoxOf(const RootlessOuterRect& r) {
  return {Clamp16(r.x), Clamp16(r.y), Clamp16(r.x + static_cast<int>(r.width)),
          Clamp16(r.y + static_cast<int>(r.height))};
}

void ReshapeFrame(WindowPtr window, RootlessFrame* frame) {
  RegionPtr shape = RootlessCopyFrameShape(window);
  ProcsOf(window)->ReshapeFrame(frame->frameId, shape);
  if (shape) miRegionDestroy(shape);
}

// Swaps a screen procedure slot for the length of a scope.
template <class T>
class SlotSwap {
 public:
  SlotSwap(T& slot, T replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~SlotSwap() { slot_ = saved_; }
  SlotSwap(const SlotSwap&) = delete;
  SlotSwap& operator=(const SlotSwap&) = delete;

 private:
  T& slot_;
  T saved_;
};

// A region cut to a box for the length of a scope: the region itself when
// it lies inside, else a copy of the part inside.
class RegionWithin {
 public:
  RegionWithin(RegionPtr region, const Box& bounds) : region_(region) {
    const Box& e = region->extents;
    if (e.x1 >= bounds.x1 && e.y1 >= bounds.y1 && e.x2 <= bounds.x2 && e.y2 <= bounds.y2) return;
    miRegionInit(&inside_, &bounds, 1);
    miIntersect(&inside_, &inside_, region);
    region_ = &inside_;
  }
  ~RegionWithin() {
    if (region_ == &inside_) miRegionUninit(&inside_);
  }
  RegionWithin(const RegionWithin&) = delete;
  RegionWithin& operator=(const RegionWithin&) = delete;
  RegionPtr get() const { return region_; }

 private:
  RegionPtr region_;
  Region inside_{};
};

// ---- Resizing a frame -----------------------------------------------------------
//
// While the window layer resizes a framed window, the old pixels that its
// bit and window gravity copy from must survive the native resize: either
// the frame keeps them in place (the top-left corner fixed), or they are
// saved aside first. Sources are screen rectangles at the old position.

struct ResizeSource {
  PixmapPtr pixmap;  // rebased to the screen at the old position; null: the frame's own pixels
  Box bounds;
};

int gResizeDeathCount = 0;
uint8_t* gResizeDeathBits = nullptr;
ResizeSource gResizeDeath[2] = {};
CopyWindowProcPtr gResizeOldCopyWindowProc = nullptr;

// A scratch header over saved pixels, rebased so that screen coordinates
// (x, y) land on its first pixel.
PixmapPtr SavedPixelsHeader(WindowPtr window, int width, int height, int stride, uint8_t* bits, int x, int y) {
  PixmapPtr pixmap = GetScratchPixmapHeader(window->drawable.pScreen, width, height, window->drawable.depth,
                                            window->drawable.bitsPerPixel, stride, bits);
  if (pixmap) RootlessRebasePixmap(pixmap, bits, x, y);
  return pixmap;
}

// Saves the strip of old pixels that a frame resized with its top-left
// corner fixed loses when exactly one dimension shrinks. False without memory.
bool SaveLostStrip(WindowPtr window, RootlessFrame* frame, const RootlessOuterRect& from, const Box& kept,
                   bool widthShrinks) {
  const Box old = BoxOf(from);
  const Box strip{widthShrinks ? kept.x2 : kept.x1, widthShrinks ? kept.y1 : kept.y2, old.x2, old.y2};
  const int bpp = window->drawable.bitsPerPixel;
  const unsigned width = strip.x2 - strip.x1, height = strip.y2 - strip.y1;
  const unsigned stripBytes = width * (bpp / 8);
  const unsigned rowBytes = (stripBytes + 31) & ~31u;
  auto* buffer = static_cast<uint8_t*>(Xalloc(static_cast<long>(rowBytes) * height));
  if (!buffer) return false;
  const int skipX = strip.x1 - from.x;
  const uint8_t* firstRow = frame->bits + static_cast<ptrdiff_t>(strip.y1 - from.y) * frame->bytesPerRow;
  RootlessFrameProcs* procs = ProcsOf(window);
  if (procs->CopyBytes && width * height > rootless_CopyBytes_threshold) {
    procs->CopyBytes(stripBytes, height, firstRow + skipX * (bpp / 8), frame->bytesPerRow, buffer,
                     static_cast<int>(rowBytes));
  } else {
    fbBlt(reinterpret_cast<const FbBits*>(firstRow), frame->bytesPerRow / static_cast<int>(sizeof(FbBits)),
          skipX * bpp, reinterpret_cast<FbBits*>(buffer), static_cast<int>(rowBytes / sizeof(FbBits)), 0,
          static_cast<int>(width) * bpp, static_cast<int>(height), GXcopy, FbAllOnes, bpp, false, false);
  }
  gResizeDeathBits = buffer;
  gResizeDeath[1] = {SavedPixelsHeader(window, static_cast<int>(width), static_cast<int>(height),
                                       static_cast<int>(rowBytes), buffer, strip.x1, strip.y1),
                     strip};
  return gResizeDeath[1].pixmap != nullptr;
}

// Saves the whole locked frame. False without memory.
bool SaveWholeFrame(WindowPtr window, RootlessFrame* frame, const RootlessOuterRect& from) {
  const size_t bytes = static_cast<size_t>(frame->bytesPerRow) * frame->height;
  auto* buffer = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes)));
  if (!buffer) return false;
  std::memcpy(buffer, frame->bits, bytes);
  gResizeDeathBits = buffer;
  gResizeDeath[0] = {SavedPixelsHeader(window, static_cast<int>(from.width), static_cast<int>(from.height),
                                       frame->bytesPerRow, buffer, from.x, from.y),
                     BoxOf(from)};
  return gResizeDeath[0].pixmap != nullptr;
}

// One resize of a framed window's frame, from its start (before the window
// layer resizes the window) to its finish (when the object goes): whatever
// path leaves the scope, the pixels are unlocked, the saved pixels freed and
// the screen's CopyWindow put back.
class FrameResize {
 public:
  FrameResize(WindowPtr window, RootlessFrame* frame, const RootlessOuterRect& to, bool gravity)
      : window_(window), frame_(frame), from_(FrameRect(frame)), to_(to), gravity_(gravity) {
    Start();
  }
  ~FrameResize() { Finish(); }
  FrameResize(const FrameResize&) = delete;
  FrameResize& operator=(const FrameResize&) = delete;

 private:
  void Start();
  void Finish();

  WindowPtr window_;
  RootlessFrame* frame_;
  RootlessOuterRect from_, to_;
  bool gravity_;
  bool resizeAfter_ = false;  // the native frame keeps its old size until the bits have moved
};

void FrameResize::Start() {
  ScreenPtr screen = window_->drawable.pScreen;
  RootlessFrameProcs* procs = ProcsOf(window_);
  const int kind = RootlessResizeGravity(from_, to_);
  const Box old = BoxOf(from_), fresh = BoxOf(to_);
  const Box kept{std::max(old.x1, fresh.x1), std::max(old.y1, fresh.y1), std::min(old.x2, fresh.x2),
                 std::min(old.y2, fresh.y2)};
  const bool keptEmpty = kept.x1 >= kept.x2 || kept.y1 >= kept.y2;

  RootlessRedisplay(window_);
  gResizeDeathCount = 0;
  bool windowSource = false;
  if (gravity_ && kind == RL_GRAVITY_NORTH_WEST) {
    windowSource = true;
    const bool widthShrinks = to_.width < from_.width, heightShrinks = to_.height < from_.height;
    if (widthShrinks == heightShrinks) {
      gResizeDeathCount = 1;
      resizeAfter_ = widthShrinks;
    } else {
      RootlessStartDrawing(window_);
      // Without memory for the strip nothing is copied: the whole frame is
      // damaged at the finish all the same.
      if (frame_->drawing && SaveLostStrip(window_, frame_, from_, kept, widthShrinks)) gResizeDeathCount = 2;
    }
  } else if (gravity_) {
    RootlessStartDrawing(window_);
    if (frame_->drawing && SaveWholeFrame(window_, frame_, from_)) gResizeDeathCount = 1;
  }

  RootlessStopDrawing(window_, false);
  frame_->x = to_.x;
  frame_->y = to_.y;
  frame_->width = to_.width;
  frame_->height = to_.height;
  frame_->borderWidth = to_.borderWidth;
  if (!resizeAfter_)
    procs->ResizeFrame(frame_->frameId, screen, RootlessGlobalX(screen, to_.x), RootlessGlobalY(screen, to_.y),
                       to_.width, to_.height, kind);
  RootlessStartDrawing(window_);

  if (windowSource) {
    // The frame kept its top-left pixels in place: those it still holds are
    // read from the frame itself (the window's own pixmap, so that
    // overlapping copies are ordered).
    gResizeDeath[0] = {nullptr, resizeAfter_ ? old : kept};
  }
  if (gravity_) {
    gResizeOldCopyWindowProc = screen->CopyWindow;
    screen->CopyWindow = RootlessResizeCopyWindow;
  }
  if (gravity_ && kind == RL_GRAVITY_NONE) {
    // The native frame kept nothing: what lay inside both rectangles goes
    // back to the same place on the screen.
    PixmapPtr destination = screen->GetWindowPixmap(window_);
    if (!keptEmpty && gResizeDeath[0].pixmap && destination && frame_->drawing) {
      Box box = kept;
      RootlessRebasePixmap(destination, frame_->bits, to_.x, to_.y);
      fbCopyWindowProc(&gResizeDeath[0].pixmap->drawable, &destination->drawable, nullptr, &box, 1, 0, 0, false,
                       false, 0, nullptr);
    }
  }
  // The header describes the new frame where it now is, whatever the window
  // still says: a change of border width moves the outer corner, and its
  // border is painted there with no PositionWindow before.
  if (frame_->drawing) RootlessRebasePixmap(frame_->pixmap, frame_->bits, to_.x, to_.y);
}

void FrameResize::Finish() {
  ScreenPtr screen = window_->drawable.pScreen;
  RootlessStopDrawing(window_, false);
  if (resizeAfter_)
    ProcsOf(window_)->ResizeFrame(frame_->frameId, screen, RootlessGlobalX(screen, to_.x),
                                  RootlessGlobalY(screen, to_.y), to_.width, to_.height,
                                  RootlessResizeGravity(from_, to_));
  const int bw = static_cast<int>(to_.borderWidth);
  RootlessDamageRect(window_, -bw, -bw, static_cast<int>(to_.width), static_cast<int>(to_.height));
  for (ResizeSource& source : gResizeDeath) {
    FreeScratchPixmapHeader(source.pixmap);
    source = {};
  }
  Xfree(gResizeDeathBits);
  gResizeDeathBits = nullptr;
  gResizeDeathCount = 0;
  if (gravity_) screen->CopyWindow = gResizeOldCopyWindowProc;
}

// The outer rectangle the window will have.
RootlessOuterRect OuterRect(int x, int y, unsigned width, unsigned height, unsigned borderWidth) {
  return {x, y, width + 2 * borderWidth, height + 2 * borderWidth, borderWidth};
}

Atom NativeWindowIdAtom();

// A frame goes with the native number it published on its window.
void DropFrame(WindowPtr window, RootlessFrame* frame) {
  DeleteProperty(window, NativeWindowIdAtom());
  RootlessDestroyFrame(window, frame);
}

// Starts the resize of the window's frame to the outer rectangle; a frame
// that cannot be that large goes instead, and the window is left without.
void StartFrameResize(std::optional<FrameResize>& resize, WindowPtr window, const RootlessOuterRect& to,
                      bool gravity) {
  RootlessFrame* frame = RootlessFrameOf(window);
  if (!frame) return;
  if (RootlessFrameFits(to.width, to.height))
    resize.emplace(window, frame, to, gravity);
  else
    DropFrame(window, frame);
}

void SetAncestorPixmaps(WindowPtr window) {
  WindowPtr top = TopLevelParent(window);
  while (window->backgroundState == BackgroundParentRelative) {
    if (window == top) {
      SetBackgroundPixelZero(window);
      return;
    }
    // The parent's background shows through: it is drawn from the frame's
    // pixels, and put back at the next flush like any redirected window.
    window = window->parent;
    RootlessStartDrawing(window);
  }
}

void ReorderAfterPendingSibling(WindowPtr window, RootlessFrame* frame);

}  // namespace

int RootlessResizeGravity(const RootlessOuterRect& from, const RootlessOuterRect& to) {
  if (from.borderWidth != to.borderWidth) return RL_GRAVITY_NONE;
  if (from.x == to.x && from.y == to.y) return RL_GRAVITY_NORTH_WEST;
  if (from.x == to.x && from.height == to.height) return RL_GRAVITY_SOUTH_WEST;
  if (from.height == to.height && from.width == to.width) return RL_GRAVITY_SOUTH_EAST;
  if (from.y == to.y && from.width == to.width) return RL_GRAVITY_NORTH_EAST;
  return RL_GRAVITY_NONE;
}

void RootlessResizeCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion) {
  // A window drawing into a redirected pixmap keeps its pixels there, not
  // in the frame saved for the resize: the screen's own procedure moves
  // them (from the pixmap the redirected window had before).
  if (RootlessDrawsOffScreen(window) && gResizeOldCopyWindowProc) {
    gResizeOldCopyWindowProc(window, oldOrigin, sourceRegion);
    return;
  }
  const int dx = oldOrigin.x - window->drawable.x, dy = oldOrigin.y - window->drawable.y;
  miTranslateRegion(sourceRegion, -dx, -dy);
  if (gResizeDeathCount == 0 || RootlessDrawsOffScreen(window)) return;
  RootlessStartDrawing(window);
  PixmapPtr destination = window->drawable.pScreen->GetWindowPixmap(window);
  Region target, part, bounds;
  miRegionInit(&target, nullptr, 0);
  miRegionInit(&part, nullptr, 0);
  miIntersect(&target, sourceRegion, &window->borderClip);
  for (int i = 0; i < gResizeDeathCount; i++) {
    const ResizeSource& source = gResizeDeath[i];
    // The destination pixels whose source lies inside this source.
    const Box b = source.bounds;
    const Box shifted{Clamp16(b.x1 - dx), Clamp16(b.y1 - dy), Clamp16(b.x2 - dx), Clamp16(b.y2 - dy)};
    miRegionInit(&bounds, &shifted, 1);
    miIntersect(&part, &target, &bounds);
    miRegionUninit(&bounds);
    if (!miRegionNotEmpty(&part)) continue;
    PixmapPtr from = source.pixmap ? source.pixmap : destination;
    fbCopyRegion(&from->drawable, &destination->drawable, nullptr, &part, dx, dy, fbCopyWindowProc, 0, nullptr);
  }
  miRegionUninit(&part);
  miRegionUninit(&target);
}

void RootlessNoCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion) {
  miTranslateRegion(sourceRegion, window->drawable.x - oldOrigin.x, window->drawable.y - oldOrigin.y);
}

// ---- The wrappers ------------------------------------------------------------------

bool RootlessCreateWindow(WindowPtr window) {
  rootlessWindowKey.Set(window, nullptr);
  rootlessWindowOldPixmapKey.Set(window, nullptr);
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRecOf(window)->CreateWindow);
  if (!window->parent) return screen->CreateWindow(window);
  // Top-level windows are clipped neither by the root nor by one another.
  HugeRoot huge(window);
  SetWinSize(window);
  SetBorderSize(window);
  return screen->CreateWindow(window);
}

bool RootlessRealizeWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  if (window->parent && !window->parent->parent && window->drawable.c_class == InputOutput) {
    RootlessFrame* frame = RootlessEnsureFrame(window);
    if (!frame) return false;
    // Shown and stacked at the next flush.
    frame->reorderPending = 1;
    if (window->backgroundState == BackgroundParentRelative) SetBackgroundPixelZero(window);
  }
  Unwrapped below(ScreenRecOf(window)->RealizeWindow);
  if (!window->parent) return screen->RealizeWindow(window);
  HugeRoot huge(window);
  return screen->RealizeWindow(window);
}

bool RootlessUnrealizeWindow(WindowPtr window) {
  if (RootlessFrame* frame = RootlessFrameOf(window)) {
    RootlessStopDrawing(window, false);
    ProcsOf(window)->UnmapFrame(frame->frameId);
    frame->reorderPending = 0;
  }
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRecOf(window)->UnrealizeWindow);
  return screen->UnrealizeWindow(window);
}

bool RootlessDestroyWindow(WindowPtr window) {
  if (RootlessFrame* frame = RootlessFrameOf(window)) RootlessDestroyFrame(window, frame);
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRecOf(window)->DestroyWindow);
  return screen->DestroyWindow(window);
}

bool RootlessPositionWindow(WindowPtr window, int x, int y) {
  RootlessFrame* frame = RootlessFrameOf(window);
  if (frame && frame->drawing) {
    // Drawing follows the window to its new place.
    RootlessRebasePixmap(frame->pixmap, frame->bits, x - window->borderWidth, y - window->borderWidth);
  }
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRecOf(window)->PositionWindow);
  return screen->PositionWindow(window, x, y);
}

void RootlessMoveWindow(WindowPtr window, int x, int y, WindowPtr sibling, VTKind kind) {
  ScreenPtr screen = window->drawable.pScreen;
  RootlessFrame* frame = RootlessFrameOf(window);
  const bool plainMove = kind == VTMove;
  std::optional<FrameResize> resize;
  if (frame && plainMove) {
    RootlessRedisplay(window);
    RootlessStartDrawing(window);
  } else if (frame) {
    // The border width changed with the move: the frame is new, and the
    // window's pixels are copied to it from those saved.
    StartFrameResize(resize, window,
                     OuterRect(x, y, window->drawable.width, window->drawable.height, window->borderWidth), true);
    frame = RootlessFrameOf(window);  // null when it could not be that large
  }
  {
    HugeRoot huge(window);
    // A moved frame carries its pixels along: nothing is copied.
    std::optional<SlotSwap<CopyWindowProcPtr>> noCopy;
    if (frame && plainMove) noCopy.emplace(screen->CopyWindow, RootlessNoCopyWindow);
    Unwrapped below(ScreenRecOf(window)->MoveWindow);
    screen->MoveWindow(window, x, y, sibling, kind);
  }
  if (frame && plainMove) {
    frame->x = x;
    frame->y = y;
    RootlessStopDrawing(window, false);
    ProcsOf(window)->MoveFrame(frame->frameId, screen, RootlessGlobalX(screen, x), RootlessGlobalY(screen, y));
  }
}

void RootlessResizeWindow(WindowPtr window, int x, int y, unsigned width, unsigned height, WindowPtr sibling) {
  ScreenPtr screen = window->drawable.pScreen;
  // A change of border width that comes with the resize is already set on
  // the window: the frame takes it, not the frame's old one.
  std::optional<FrameResize> resize;
  StartFrameResize(resize, window, OuterRect(x, y, width, height, window->borderWidth), true);
  HugeRoot huge(window);
  Unwrapped below(ScreenRecOf(window)->ResizeWindow);
  screen->ResizeWindow(window, x, y, width, height, sibling);
}

void RootlessChangeBorderWidth(WindowPtr window, unsigned width) {
  if (width == window->borderWidth) return;
  ScreenPtr screen = window->drawable.pScreen;
  std::optional<FrameResize> resize;
  const int w = static_cast<int>(width);
  // The inside stays where it is: its pixels go back there in the new frame.
  StartFrameResize(resize, window,
                   OuterRect(window->drawable.x - w, window->drawable.y - w, window->drawable.width,
                             window->drawable.height, width),
                   true);
  HugeRoot huge(window);
  Unwrapped below(ScreenRecOf(window)->ChangeBorderWidth);
  screen->ChangeBorderWidth(window, width);
}

void RootlessRestackWindow(WindowPtr window, WindowPtr oldNextSibling) {
  ScreenPtr screen = window->drawable.pScreen;
  {
    HugeRoot huge(window);
    Unwrapped below(ScreenRecOf(window)->RestackWindow);
    if (screen->RestackWindow) screen->RestackWindow(window, oldNextSibling);
  }
  if (RootlessFrameOf(window) && window->viewable) RootlessReorderWindow(window);
}

void RootlessReorderWindow(WindowPtr window) {
  RootlessFrame* frame = RootlessFrameOf(window);
  if (!frame || !window->realized || frame->reorderPending) return;
  RootlessStopDrawing(window, false);
  ReorderAfterPendingSibling(window, frame);
}

namespace {

// Orders the frame directly below the nearest shown frame above it, which
// is put in its own place first when it was still waiting for its flush.
void ReorderAfterPendingSibling(WindowPtr window, RootlessFrame* frame) {
  WindowPtr above = window->prevSib;
  while (above && !(above->realized && RootlessFrameOf(above))) above = above->prevSib;
  RootlessFrameProcs* procs = ProcsOf(window);
  if (!above) {
    procs->RestackFrame(frame->frameId, 0);
    return;
  }
  RootlessFrame* aboveFrame = RootlessFrameOf(above);
  if (aboveFrame->reorderPending) {
    aboveFrame->reorderPending = 0;
    RootlessReorderWindow(above);
  }
  procs->RestackFrame(frame->frameId, aboveFrame->frameId);
}

Atom NativeWindowIdAtom() {
  static uint32_t generation = 0;
  static Atom atom = None;
  if (generation != serverGeneration) {
    constexpr char kName[] = "_NATIVE_WINDOW_ID";
    atom = MakeAtom(kName, sizeof(kName) - 1, true);
    generation = serverGeneration;
  }
  return atom;
}

}  // namespace

void RootlessReparentWindow(WindowPtr window, WindowPtr oldParent) {
  ScreenPtr screen = window->drawable.pScreen;
  // Windows of the moved tree that were drawing into the old top-level
  // window's frame go back to their own pixmaps: that frame's flush no
  // longer reaches them.
  RootlessRestoreOldPixmaps(window);
  RootlessFrame* frame = RootlessFrameOf(window);
  if (frame && window->parent && window->parent->parent) {
    // No longer top-level: the frame goes, or goes to the new top-level window.
    DeleteProperty(window, NativeWindowIdAtom());
    WindowPtr top = TopLevelParent(window);
    if (RootlessFrameOf(top) || !RootlessWindowFitsFrame(top)) {
      RootlessDestroyFrame(window, frame);
    } else {
      RootlessFrameProcs* procs = ProcsOf(window);
      RootlessStopFrameDrawing(frame, false);
      if (!top->realized && window->realized) procs->UnmapFrame(frame->frameId);
      rootlessWindowKey.Set(window, nullptr);
      rootlessWindowKey.Set(top, frame);
      RootlessFillFrame(frame, top);
      ReshapeFrame(top, frame);
      procs->ResizeFrame(frame->frameId, screen, RootlessGlobalX(screen, frame->x),
                         RootlessGlobalY(screen, frame->y), frame->width, frame->height, RL_GRAVITY_NONE);
      if (procs->SwitchWindow) procs->SwitchWindow(frame, window);
      if (top->realized && !window->realized) frame->reorderPending = 1;
    }
  }
  Unwrapped below(ScreenRecOf(window)->ReparentWindow);
  if (screen->ReparentWindow) screen->ReparentWindow(window, oldParent);
}

void RootlessSetShape(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  {
    Unwrapped below(ScreenRecOf(window)->SetShape);
    if (screen->SetShape) screen->SetShape(window);
  }
  RootlessFrame* frame = RootlessFrameOf(window);
  if (!frame || !window->parent) return;
  RootlessStopDrawing(window, false);
  ReshapeFrame(window, frame);
}

bool RootlessChangeWindowAttributes(WindowPtr window, unsigned long mask) {
  ScreenPtr screen = window->drawable.pScreen;
  bool ok;
  {
    Unwrapped below(ScreenRecOf(window)->ChangeWindowAttributes);
    ok = screen->ChangeWindowAttributes(window, mask);
  }
  if (RootlessFrameOf(window) && window->backgroundState == BackgroundParentRelative)
    SetBackgroundPixelZero(window);
  return ok;
}

void RootlessPaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
  // The root window is never shown: nothing paints it.
  if (!window->parent) return;
  if (IsFramedWindow(window)) {
    RootlessStartDrawing(window);
    RootlessDamageRegion(window, region);
    if (window->backgroundState == BackgroundParentRelative) SetAncestorPixmaps(window);
  }
  ScreenPtr screen = window->drawable.pScreen;
  RegionWithin within(region, RootlessPixmapBounds(screen->GetWindowPixmap(window)));
  Unwrapped below(ScreenRecOf(window)->PaintWindowBackground);
  screen->PaintWindowBackground(window, within.get(), what);
}

void RootlessPaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
  if (IsFramedWindow(window)) {
    RootlessStartDrawing(window);
    RootlessDamageRegion(window, region);
    if (window->backgroundState == BackgroundParentRelative && !window->borderIsPixel) SetAncestorPixmaps(window);
  }
  ScreenPtr screen = window->drawable.pScreen;
  RegionWithin within(region, RootlessPixmapBounds(screen->GetWindowPixmap(window)));
  Unwrapped below(ScreenRecOf(window)->PaintWindowBorder);
  screen->PaintWindowBorder(window, within.get(), what);
}

void RootlessCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion) {
  if (RootlessDrawsOffScreen(window)) {
    // The pixels are in the pixmap the window draws into, not in a frame.
    ScreenPtr screen = window->drawable.pScreen;
    Unwrapped below(ScreenRecOf(window)->CopyWindow);
    screen->CopyWindow(window, oldOrigin, sourceRegion);
    return;
  }
  const int dx = oldOrigin.x - window->drawable.x, dy = oldOrigin.y - window->drawable.y;
  miTranslateRegion(sourceRegion, -dx, -dy);
  Region destination;
  miRegionInit(&destination, nullptr, 0);
  miIntersect(&destination, sourceRegion, &window->borderClip);
  const Box& e = destination.extents;
  const auto area = static_cast<unsigned long>(e.x2 - e.x1) * static_cast<unsigned long>(e.y2 - e.y1);
  RootlessFrameProcs* procs = ProcsOf(window);
  if (area > rootless_CopyWindow_threshold && procs->CopyWindow) {
    // The frame scrolls its own pixels on the screen: nothing is locked or damaged.
    if (RootlessFrame* frame = RootlessFrameOfTopLevel(window)) {
      miTranslateRegion(&destination, -frame->x, -frame->y);
      RootlessStopDrawing(window, false);
      procs->CopyWindow(frame->frameId, miRegionNumRects(&destination), miRegionRects(&destination), dx, dy);
    }
  } else if (miRegionNotEmpty(&destination)) {
    RootlessStartDrawing(window);
    fbCopyRegion(&window->drawable, &window->drawable, nullptr, &destination, dx, dy, fbCopyWindowProc, 0, nullptr);
    RootlessDamageRegion(window, sourceRegion);
  }
  miRegionUninit(&destination);
}

void RootlessRepositionWindow(WindowPtr window) {
  RootlessFrame* frame = RootlessFrameOf(window);
  if (!frame) return;
  RootlessStopDrawing(window, false);
  ScreenPtr screen = window->drawable.pScreen;
  ProcsOf(window)->MoveFrame(frame->frameId, screen, RootlessGlobalX(screen, frame->x),
                             RootlessGlobalY(screen, frame->y));
  RootlessReorderWindow(window);
}

void RootlessRepositionWindows(ScreenPtr screen) {
  WindowPtr root = WindowTable[screen->myNum];
  if (!root) return;
  for (WindowPtr child = root->firstChild; child; child = child->nextSib)
    if (RootlessFrameOf(child)) RootlessRepositionWindow(child);
}
