// Native frames: the windows the window library puts on the desktop. Each
// has a backing image that the owner draws into between Lock and Unlock (the
// pages are inaccessible otherwise, so a stray write faults at once) and a
// front image, what is on screen, which changes only when marked parts are
// flushed (or by a copy inside the frame, which the screen does itself).
// Frames live in the desktop's stacking order with the application's windows.
// Surfaces (for direct rendering) are bookkept here too.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vmac/desktop.h"

namespace vmac {

using FrameId = uint32_t;
using SurfaceId = uint32_t;

// Half-open rectangle: x1 <= x < x2, y1 <= y < y2.
struct Box {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const Box&) const = default;
  bool Contains(int x, int y) const { return x >= x1 && y >= y1 && x < x2 && y < y2; }
};

// Which corner of the old pixels a resize keeps in place.
enum Gravity { kGravityNone = 0, kGravityTopLeft = 1, kGravityTopRight = 2, kGravityBottomRight = 3,
               kGravityBottomLeft = 4 };

// A new frame, ordered out, at the normal level. Bits per pixel: 32 (ARGB
// with alpha in the top byte), 16 (x1r5g5b5) or 8 (grey). 0 on bad sizes.
FrameId CreateFrame(Rect bounds, int bitsPerPixel);
bool DestroyFrame(FrameId id);
bool FrameExists(FrameId id);
bool MoveFrame(FrameId id, int x, int y);
// Moves and resizes; the backing and front images keep the gravity's corner
// (kGravityNone keeps nothing: the new pixels are 0).
bool ResizeFrame(FrameId id, Rect bounds, int gravity);
// Changes the pixel size; the images start again at 0.
bool SetFrameDepth(FrameId id, int bitsPerPixel);
// The shape in frame coordinates, each box moved by (dx, dy); null removes
// it (the whole frame shows).
bool SetFrameShape(FrameId id, const std::vector<Box>* boxes, int dx, int dy);
// Above or below `relativeTo` (0: every frame of its level), or off screen.
bool OrderFrame(FrameId id, Order order, FrameId relativeTo);
bool SetFrameLevel(FrameId id, int level);
bool SetFrameTransientFor(FrameId id, FrameId parent);

// Drawing. Lock hands out the backing image (row bytes a multiple of 4).
// Locks do not nest: a second Lock of a locked frame gives the same image.
bool LockFrame(FrameId id, void** base, int* rowBytes);
bool UnlockFrame(FrameId id, bool flush);
// Marks boxes, moved by (dx, dy) and clipped to the frame, as changed.
bool MarkFrame(FrameId id, const Box* boxes, int count, int dx, int dy);
// Copies the marked parts to the front image and forgets the marks; while
// updates are disabled the marks wait for ReenableUpdates.
bool FlushFrame(FrameId id);
// Scrolling: each destination box is filled from the box moved by (dx, dy),
// in the backing and the front image at once (clipped to the frame).
bool CopyFrameArea(FrameId id, const Box* boxes, int count, int dx, int dy);
// Runs `draw` on the backing image whether or not the frame is locked (the
// system drawing into a frame, such as its title bar).
bool DrawIntoFrame(FrameId id, const std::function<void(uint8_t* base, int rowBytes, int width, int height,
                                                         int bitsPerPixel)>& draw);
// Counted: flushes wait until every DisableUpdates is matched.
void DisableUpdates();
void ReenableUpdates();

struct FrameInfo {
  Rect bounds;
  int bitsPerPixel = 32;
  WindowNumber number = 0;
  bool locked = false;
  bool shaped = false;
  std::vector<Box> shape;
  int level = kNormalWindowLevel;
  bool orderedIn = false;
  FrameId transientFor = 0;
  uint32_t state = 0;
  int markCount = 0;
};
bool GetFrameInfo(FrameId id, FrameInfo* info);
std::vector<FrameId> AllFrames();
FrameId FrameOfWindow(WindowNumber number);  // 0 for none
// The front-most window on screen (a frame or an application's window)
// whose bounds hold the desktop point; 0 for none.
WindowNumber WindowAtPoint(int x, int y);
// The front image as ARGB, row by row (width × height); empty for no frame.
std::vector<uint32_t> FrontImage(FrameId id);
uint32_t FrontPixel(FrameId id, int x, int y);

// What the snapshot draws for a frame on screen.
struct FrameLook {
  Rect bounds;
  bool shaped = false;
  std::vector<Box> shape;
  std::vector<uint32_t> front;
};
bool LookOfWindow(WindowNumber number, FrameLook* look);

// Surfaces. A surface belongs to a frame (0: to none, as for a pixmap).
struct SurfaceInfo {
  FrameId frame = 0;
  Rect bounds;
  int shapeCount = 0;
  int stackMode = 0;
  int depthCode = 0;
  std::vector<uint32_t> clients;  // exported to
};
SurfaceId CreateSurface(FrameId frame);  // 0 when the frame does not exist
bool ConfigureSurface(SurfaceId id, const SurfaceInfo& changes);
bool DestroySurface(SurfaceId id);
bool ExportSurface(FrameId frame, SurfaceId id, uint32_t client, uint32_t key[2]);
bool GetSurfaceInfo(SurfaceId id, SurfaceInfo* info);

// Changes the system makes by itself, which the window library reports to
// its client as events: kind 2 window state (frame id, state), kind 32
// window moved (frame id), kind 8 surface destroyed and kind 16 surface
// changed (surface id). Data are native 32-bit words.
bool SetFrameStateBySystem(FrameId id, uint32_t state);
bool MoveFrameBySystem(FrameId id, int x, int y);
bool DestroySurfaceBySystem(SurfaceId id);
bool ChangeSurfaceBySystem(SurfaceId id);
using DesktopEventListener = std::function<void(int kind, const std::vector<uint32_t>& data)>;
int AddDesktopEventListener(DesktopEventListener listener);
void RemoveDesktopEventListener(int token);

// Every frame and surface gone, updates enabled; the desktop and displays
// reset too (ResetDesktopForTest, ResetDisplaysForTest).
void ResetFramesForTest();

}  // namespace vmac
