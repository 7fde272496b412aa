// The rootless layer: every top-level InputOutput window of a screen is
// shown as a native frame of its own, with its own backing pixels, which the
// platform composites beside other applications' windows. The root window is
// never shown. The layer keeps the window tree and the frames in step, sends
// drawing into a window to the pixels of its top-level window's frame while
// they are locked, records what changed and shows it at most every 10 ms.
//
// The layer makes no native windows itself: the back end hands RootlessInit
// a table of frame procedures.
//
// Coordinates: screen coordinates have the root window at (0, 0). The frame
// procedures take global coordinates: screen coordinates plus the screen's
// origin plus (rootlessGlobalOffsetX, rootlessGlobalOffsetY). Frame-local
// coordinates are screen coordinates minus the frame's x and y.
#pragma once

#include <cstdint>

#include "dix/screen.h"
#include "regions/region.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

using RootlessFrameID = uint32_t;  // the back end's frame; 0 is none

// One framed top-level window. Owned by the window (its rootless window
// private); the field order is kept as the back ends expect it.
struct RootlessFrame {
  int32_t x, y;            // outer top-left corner (drawable position minus border), screen coordinates
  uint32_t width, height;  // outer size: drawable size plus twice the border width
  uint32_t borderWidth;
  RootlessFrameID frameId;  // set by CreateFrame; 0 before
  WindowPtr window;         // the window that owns the frame
  uint8_t* bits;            // first byte of the backing pixels; valid only while drawing
  int32_t bytesPerRow;      // their row stride; valid only while drawing
  PixmapPtr pixmap;         // scratch header over the pixels while drawing, else null
  uint32_t drawing : 1;         // the pixels are locked
  uint32_t reorderPending : 1;  // restack the frame at the next flush
};

// Resize gravity: which corner of the old pixels a resized frame keeps.
enum RootlessGravity : int {
  RL_GRAVITY_NONE = 0,
  RL_GRAVITY_NORTH_WEST = 1,
  RL_GRAVITY_NORTH_EAST = 2,
  RL_GRAVITY_SOUTH_EAST = 3,
  RL_GRAVITY_SOUTH_WEST = 4,
};

// The back end's frame procedures, in this order. Optional slots may be
// null; an accelerated one is used only when present and the work exceeds
// its threshold below.
using RootlessCreateFrameProc = bool (*)(RootlessFrame* frame, ScreenPtr screen, int x, int y, RegionPtr shape);
using RootlessDestroyFrameProc = void (*)(RootlessFrameID id);
using RootlessMoveFrameProc = void (*)(RootlessFrameID id, ScreenPtr screen, int x, int y);
using RootlessResizeFrameProc = void (*)(RootlessFrameID id, ScreenPtr screen, int x, int y, unsigned width,
                                         unsigned height, int gravity);
using RootlessRestackFrameProc = void (*)(RootlessFrameID id, RootlessFrameID nextId);
using RootlessReshapeFrameProc = void (*)(RootlessFrameID id, RegionPtr shape);
using RootlessUnmapFrameProc = void (*)(RootlessFrameID id);
using RootlessStartDrawingProc = void (*)(RootlessFrameID id, uint8_t** pixelData, int* bytesPerRow);
using RootlessStopDrawingProc = void (*)(RootlessFrameID id, bool flush);
using RootlessUpdateRegionProc = void (*)(RootlessFrameID id, RegionPtr damage);
using RootlessDamageRectsProc = void (*)(RootlessFrameID id, int count, const Box* rects, int dx, int dy);
using RootlessSwitchWindowProc = void (*)(RootlessFrame* frame, WindowPtr oldWindow);
using RootlessCopyBytesProc = void (*)(unsigned width, unsigned height, const void* src, int srcRowBytes, void* dst,
                                       int dstRowBytes);
using RootlessFillBytesProc = void (*)(unsigned width, unsigned height, uint32_t value, void* dst, int dstRowBytes);
using RootlessCompositePixelsProc = int (*)(unsigned width, unsigned height, uint32_t function, void* src[2],
                                            int srcRowBytes[2], void* mask, int maskRowBytes, void* dst[2],
                                            int dstRowBytes[2]);
using RootlessCopyWindowProc = void (*)(RootlessFrameID id, int count, const Box* rects, int dx, int dy);

struct RootlessFrameProcs {
  RootlessCreateFrameProc CreateFrame;
  RootlessDestroyFrameProc DestroyFrame;
  RootlessMoveFrameProc MoveFrame;
  RootlessResizeFrameProc ResizeFrame;
  RootlessRestackFrameProc RestackFrame;
  RootlessReshapeFrameProc ReshapeFrame;
  RootlessUnmapFrameProc UnmapFrame;
  RootlessStartDrawingProc StartDrawing;
  RootlessStopDrawingProc StopDrawing;
  RootlessUpdateRegionProc UpdateRegion;
  RootlessDamageRectsProc DamageRects;
  RootlessSwitchWindowProc SwitchWindow;  // optional
  RootlessCopyBytesProc CopyBytes;        // optional
  RootlessFillBytesProc FillBytes;        // optional
  RootlessCompositePixelsProc CompositePixels;  // optional; 0 when done
  RootlessCopyWindowProc CopyWindow;            // optional
};

// CompositePixels function codes: operation << 24 | source format << 16 |
// mask format << 8 | destination format.
enum : uint32_t {
  RL_COMPOSITE_SRC = 0,  // a plain copy
  RL_COMPOSITE_OVER = 1,
  RL_COMPOSITE_NONE = 0,
  RL_COMPOSITE_ARGB32 = 1,
  RL_COMPOSITE_A8 = 2,
};
constexpr uint32_t RL_COMPOSITE_FUNCTION(uint32_t op, uint32_t src, uint32_t mask, uint32_t dst) {
  return op << 24 | src << 16 | mask << 8 | dst;
}

// Work sizes at or below which the layer does the work itself (bytes for
// copies and fills, pixels for compositing and window copies); set by the
// back end from its library.
extern unsigned rootless_CopyBytes_threshold;
extern unsigned rootless_FillBytes_threshold;
extern unsigned rootless_CompositePixels_threshold;
extern unsigned rootless_CopyWindow_threshold;

// Added to every position handed to the frame procedures; set by the back end.
extern int rootlessGlobalOffsetX;
extern int rootlessGlobalOffsetY;

// Sets the layer up on a screen (once per screen and generation, from the
// back end's screen set-up). False when a private or the block handler
// cannot be had.
bool RootlessInit(ScreenPtr screen, RootlessFrameProcs* procs);

// The window itself for the root; else its ancestor (or itself) whose parent
// is the root; null when there is none.
WindowPtr TopLevelParent(WindowPtr window);
// Realized and its top-level parent has a frame.
bool IsFramedWindow(WindowPtr window);
// The frame id of the window's top-level parent; with create, an InputOutput
// window's top-level parent gets its frame first. 0 when there is none.
RootlessFrameID RootlessFrameForWindow(WindowPtr window, bool create);

// The drawing bracket: the top-level frame's pixels locked and the window
// pointed at them; and unlocked again (showing the marked damage with flush).
void RootlessStartDrawing(WindowPtr window);
// The window or an ancestor is redirected to a pixmap of its own.
bool RootlessDrawsOffScreen(WindowPtr window);
void RootlessStopDrawing(WindowPtr window, bool flush);
inline void RootlessRedisplay(WindowPtr window) { RootlessStopDrawing(window, true); }

// What changed: a region or box in screen coordinates, a rectangle relative
// to the window.
void RootlessDamageRegion(WindowPtr window, RegionPtr region);
void RootlessDamageRect(WindowPtr window, int x, int y, int width, int height);
void RootlessDamageBox(WindowPtr window, BoxPtr box);

void RootlessQueueRedisplay(ScreenPtr screen);
void RootlessRedisplayScreen(ScreenPtr screen);
// (Re)builds the screen pixmap, also after the screen's size changed; false
// without memory for it.
bool RootlessUpdateScreenPixmap(ScreenPtr screen);

// Restacks a framed window's frame among its siblings' frames.
void RootlessReorderWindow(WindowPtr window);
// Moves frames after the screen origins or the global offset changed.
void RootlessRepositionWindow(WindowPtr window);
void RootlessRepositionWindows(ScreenPtr screen);
