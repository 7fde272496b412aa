// What the rootless layer's files share: the per-screen record with the
// procedures the layer wraps, the private keys, and the huge-root
// substitution.
#pragma once

#include <cstdint>

#include "dix/privates.h"
#include "dix/wrap.h"
#include "render/picture.h"
#include "os/waitfor.h"
#include "rootless/rootless.h"
#include "windows/gc/gc.h"

struct RootlessScreenRec {
  RootlessFrameProcs* frameProcs;

  Wrap<CreateScreenResourcesProcPtr> CreateScreenResources;
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<CreateWindowProcPtr> CreateWindow;
  Wrap<DestroyWindowProcPtr> DestroyWindow;
  Wrap<RealizeWindowProcPtr> RealizeWindow;
  Wrap<UnrealizeWindowProcPtr> UnrealizeWindow;
  Wrap<MoveWindowProcPtr> MoveWindow;
  Wrap<ResizeWindowProcPtr> ResizeWindow;
  Wrap<RestackWindowProcPtr> RestackWindow;
  Wrap<ReparentWindowProcPtr> ReparentWindow;
  Wrap<ChangeBorderWidthProcPtr> ChangeBorderWidth;
  Wrap<PositionWindowProcPtr> PositionWindow;
  Wrap<ChangeWindowAttributesProcPtr> ChangeWindowAttributes;
  Wrap<CreateGCProcPtr> CreateGC;
  Wrap<PaintWindowBackgroundProcPtr> PaintWindowBackground;
  Wrap<PaintWindowBorderProcPtr> PaintWindowBorder;
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<GetImageProcPtr> GetImage;
  Wrap<SourceValidateProcPtr> SourceValidate;
  Wrap<MarkOverlappedWindowsProcPtr> MarkOverlappedWindows;
  Wrap<ValidateTreeProcPtr> ValidateTree;
  Wrap<SetShapeProcPtr> SetShape;
  Wrap<WindowExposuresProcPtr> WindowExposures;
  Wrap<GetSpansProcPtr> GetSpans;

  Wrap<CompositeProcPtr> Composite;
  Wrap<GlyphsProcPtr> Glyphs;

  uint8_t* pixmapData;  // the one row behind the screen pixmap
  unsigned pixmapDataSize;

  OsTimerPtr redisplayTimer;  // null until first armed
  bool redisplayTimerSet;
  bool redisplayQueued;
  bool redisplayExpired;
};

// In each GC: the functions and operations below the layer.
struct RootlessGCRec {
  Wrap<GCFuncs*> funcs;
  Wrap<GCOps*> ops;  // wrapped only while last validated against a viewable window
  // The renderer's table at the bottom of the GC's operations, covered for
  // the GC's whole life by the accelerated one (rootlessAccel.h).
  Wrap<GCOps*> accel;
};

extern PrivateKey<RootlessScreenRec> rootlessScreenKey;
extern PrivateKey<RootlessGCRec> rootlessGCKey;
extern PrivateKey<RootlessFrame> rootlessWindowKey;    // the frame of a framed top-level window
extern PrivateKey<PixmapRec> rootlessWindowOldPixmapKey;  // the window's pixmap while redirected

inline RootlessScreenRec* RootlessScreen(const ScreenRecord* screen) { return rootlessScreenKey.Get(screen); }
inline RootlessFrame* RootlessFrameOf(const WindowRecord* window) { return rootlessWindowKey.Get(window); }
inline RootlessFrameProcs* RootlessProcs(const ScreenRecord* screen) {
  RootlessScreenRec* rec = RootlessScreen(screen);
  return rec ? rec->frameProcs : nullptr;
}
// The frame procedures of a drawable's screen when the layer is on it.
inline RootlessFrameProcs* RootlessProcsOf(const DrawableRec* drawable) {
  return rootlessScreenKey.index < 0 ? nullptr : RootlessProcs(drawable->pScreen);
}

// While one lives, the root window of the window's screen has a size region
// of (-32767, -32767) to (32767, 32767), so that top-level windows are
// clipped neither by the root nor by one another; the root's own region is
// put back when it ends.
class HugeRoot {
 public:
  explicit HugeRoot(WindowPtr window);
  ~HugeRoot();
  HugeRoot(const HugeRoot&) = delete;
  HugeRoot& operator=(const HugeRoot&) = delete;

 private:
  WindowPtr root_;
  Region saved_;
};

// Points a scratch pixmap header's data at the pixels of a frame so that
// drawing at screen coordinates (x, y) lands on the frame's first pixel,
// and places the header there on the screen.
void RootlessRebasePixmap(PixmapPtr pixmap, uint8_t* bits, int x, int y);

// Frames of top-level windows. A frame's pixels are addressed with 16-bit
// coordinates: no side of one may pass kRootlessMaxFrameSide pixels, and a
// window whose outer rectangle would is given no frame (it is shown
// nowhere, and draws into the screen pixmap, which is never shown).
constexpr unsigned kRootlessMaxFrameSide = 32767;
inline bool RootlessFrameFits(unsigned width, unsigned height) {
  return width > 0 && height > 0 && width <= kRootlessMaxFrameSide && height <= kRootlessMaxFrameSide;
}
// The window's outer rectangle, with its border, fits a frame.
bool RootlessWindowFitsFrame(WindowPtr window);
// Null when the window may have no frame, its outer rectangle does not fit
// one, or the back end made none.
RootlessFrame* RootlessEnsureFrame(WindowPtr window);
void RootlessDestroyFrame(WindowPtr window, RootlessFrame* frame);
// The frame of the window's top-level parent, or null.
RootlessFrame* RootlessFrameOfTopLevel(WindowPtr window);
// The frame's outer rectangle and border width from the window.
void RootlessFillFrame(RootlessFrame* frame, WindowPtr window);
// The window's bounding shape relative to its outer corner (the caller
// destroys it), or null without one.
RegionPtr RootlessCopyFrameShape(WindowPtr window);
// Locks the frame's pixels (if not yet) with a scratch header over them
// placed at the frame's screen position; false when they cannot be had.
bool RootlessLockFrame(RootlessFrame* frame);
// Unlocks the frame's pixels (if locked) and points the windows of its
// window's tree back at their own pixmaps; with flush, shows the damage.
void RootlessStopFrameDrawing(RootlessFrame* frame, bool flush);
// Points every window of the tree that was pointed at a frame back at its own pixmap.
void RootlessRestoreOldPixmaps(WindowPtr window);
// The screen rectangle of the pixels the window draws into: its top-level
// window's frame, else (redirected, or without a frame) its own pixmap,
// which for a window without a frame is the screen's, shown nowhere.
// Clamped to 16 bits. Nothing may write into a window outside it.
Box RootlessDrawingBounds(WindowPtr window);
// The screen rectangle a pixmap's pixels cover (empty for none), clamped to 16 bits.
Box RootlessPixmapBounds(const PixmapRec* pixmap);

// A window drawn into 32-bit pixels without an alpha channel of its own
// (depth 24): the platform composites its frame with the top byte, which
// must therefore be opaque over every pixel the window owns.
inline bool RootlessHasNoAlpha(const DrawableRec* drawable) {
  return drawable->bitsPerPixel == 32 && drawable->depth < 32;
}
// Makes the region (screen coordinates, within the window's own pixels)
// opaque in the frame when the window has no alpha, and damages it unless
// the caller does. The
// window's pixels become its own when they are exposed, so doing this for
// every exposure keeps them opaque under any drawing that leaves the top
// byte alone.
void RootlessMakeOpaque(WindowPtr window, RegionPtr region, bool damage = true);

// Positions as the frame procedures take them: the screen's origin among
// the screens and the back end's global offset added.
inline int RootlessGlobalX(const ScreenRecord* screen, int x) {
  return x + dixScreenOrigins[screen->myNum].x + rootlessGlobalOffsetX;
}
inline int RootlessGlobalY(const ScreenRecord* screen, int y) {
  return y + dixScreenOrigins[screen->myNum].y + rootlessGlobalOffsetY;
}

// The redisplay timer's callback (argument: the screen's record) and the
// block and wakeup handlers (data: the screen).
uint32_t RootlessRedisplayCallback(OsTimerPtr timer, uint32_t now, void* arg);
void RootlessBlockHandler(void* data, void* timeout, void* readmask);
void RootlessWakeupHandler(void* data, int result, void* readmask);

// The window operations the layer installs (rootlessWindow.cc).
bool RootlessCreateWindow(WindowPtr window);
bool RootlessDestroyWindow(WindowPtr window);
bool RootlessRealizeWindow(WindowPtr window);
bool RootlessUnrealizeWindow(WindowPtr window);
bool RootlessPositionWindow(WindowPtr window, int x, int y);
void RootlessMoveWindow(WindowPtr window, int x, int y, WindowPtr sibling, VTKind kind);
void RootlessResizeWindow(WindowPtr window, int x, int y, unsigned width, unsigned height, WindowPtr sibling);
void RootlessChangeBorderWidth(WindowPtr window, unsigned width);
void RootlessRestackWindow(WindowPtr window, WindowPtr oldNextSibling);
void RootlessReparentWindow(WindowPtr window, WindowPtr oldParent);
void RootlessSetShape(WindowPtr window);
bool RootlessChangeWindowAttributes(WindowPtr window, unsigned long mask);
void RootlessPaintWindowBackground(WindowPtr window, RegionPtr region, int what);
void RootlessPaintWindowBorder(WindowPtr window, RegionPtr region, int what);
void RootlessCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion);
// The screen's CopyWindow while a framed window moves (its frame carries
// the pixels) and while one resizes (copies from the saved old pixels).
void RootlessNoCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion);
void RootlessResizeCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion);
// The resize gravity ResizeFrame gets for a change of outer rectangle.
struct RootlessOuterRect {
  int x, y;
  unsigned width, height, borderWidth;
};
int RootlessResizeGravity(const RootlessOuterRect& from, const RootlessOuterRect& to);

// Clip computation (rootlessValTree.cc).
int RootlessValidateTree(WindowPtr parent, WindowPtr firstChild, VTKind kind);
bool RootlessMarkOverlappedWindows(WindowPtr window, WindowPtr first, WindowPtr* layerWindow);
int RootlessMiValidateTree(WindowPtr root, WindowPtr child, VTKind kind);
void RootlessComputeClips(WindowPtr window, ScreenPtr screen, RegionPtr universe, VTKind kind, RegionPtr exposed);
int RootlessShapedWindowIn(ScreenPtr screen, RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y);

// GC wrapping (rootlessGC.cc).
bool RootlessCreateGC(GCPtr gc);
// The GC copies plain pixels into a framed window: function copy, every
// plane of the pixel but the alpha byte.
bool canAccelBlit(DrawablePtr drawable, GCPtr gc);
