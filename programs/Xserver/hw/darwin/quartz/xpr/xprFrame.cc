// Frames of top-level windows on the window library: the rootless layer's
// frame procedures, each a configuration of one library window; the table
// from library window ids to frames that the main thread asks whether a
// native window is one of ours; each frame's native window number published
// on its X window; and hiding or showing every frame with the application.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "dix/atom.h"
#include "dix/main.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/x-hash.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "rootless/rootlessCommon.h"
#include "windows/properties/property.h"

// The library's boxes and the server's are the same four 16-bit edges, so
// a region's boxes are handed over as they are.
static_assert(sizeof(xp_box) == sizeof(Box) && offsetof(xp_box, x2) == offsetof(Box, x2) &&
              offsetof(xp_box, y2) == offsetof(Box, y2));

namespace {

const xp_box* XpBoxes(const Box* boxes) { return reinterpret_cast<const xp_box*>(boxes); }

// Frames take the capture shield's level while the display mode switching
// holds the main display captured (quartzRandR.h); the level they are
// created or raised at is the base level.
constexpr int kBaseWindowLevel = 0;

// ---- The frame table ---------------------------------------------------------------------------
// Library window id -> RootlessFrame. Made with the first frame and kept for
// the life of the process; the main thread reads it while the server thread
// changes it, so every access holds the mutex, and nothing else is locked
// or called while it is held.
XHashTable* window_hash;
std::mutex window_hash_mutex;

void* HashKey(xp_window_id id) { return reinterpret_cast<void*>(uintptr_t{id}); }

bool AddFrameToHash(xp_window_id id, RootlessFrame* frame) {
  std::lock_guard<std::mutex> lock(window_hash_mutex);
  if (!window_hash) window_hash = x_hash_table_new(nullptr, nullptr, nullptr, nullptr);
  if (!window_hash) return false;
  x_hash_table_insert(window_hash, HashKey(id), frame);
  return true;
}

void RemoveFrameFromHash(xp_window_id id) {
  std::lock_guard<std::mutex> lock(window_hash_mutex);
  if (window_hash) x_hash_table_remove(window_hash, HashKey(id));
}

bool HashExists() {
  std::lock_guard<std::mutex> lock(window_hash_mutex);
  return window_hash != nullptr;
}

bool HashHasFrame(xp_window_id id) {
  std::lock_guard<std::mutex> lock(window_hash_mutex);
  return window_hash && x_hash_table_lookup(window_hash, HashKey(id), nullptr) != nullptr;
}

// ---- The native window number on the X window -------------------------------------------------
Atom nativeWindowIdAtom;
uint32_t nativeWindowIdGeneration;

Atom NativeWindowIdAtom() {
  if (nativeWindowIdGeneration != serverGeneration || nativeWindowIdAtom == None) {
    static constexpr char kName[] = "_NATIVE_WINDOW_ID";
    nativeWindowIdAtom = MakeAtom(kName, sizeof kName - 1, true);
    nativeWindowIdGeneration = serverGeneration;
  }
  return nativeWindowIdAtom;
}

void SetNativeWindowProperty(RootlessFrame* frame) {
  unsigned number = 0;
  if (xplugin.xp_get_native_window(frame->frameId, &number) != XP_Success) return;
  const uint32_t value = number;
  ChangeWindowProperty(frame->window, NativeWindowIdAtom(), XA_INTEGER, 32, PropModeReplace, 1, &value, true);
}

// ---- Locks held across redisplays --------------------------------------------------------------
// The layer unlocks a frame with a flush at every redisplay (every 10 ms
// while drawing goes on) and locks it again with the next drawing. The
// library's lock and unlock change the protection of every page of the
// pixels, and every page touched after a change faults once more: for a
// frame drawn into all the time that costs more than the drawing. So a
// flushing unlock only flushes and holds the library's lock for the next
// StartDrawing. A lock held through a whole interval of the release timer
// without drawing is given back, and so is the lock of a frame about to
// change (configured, copied inside or destroyed): the library sees the
// frame unlocked wherever the layer expects it to be.
struct LibraryLock {
  uint8_t* bits;
  int bytesPerRow;
  bool held;      // the layer is done with it
  uint32_t tick;  // releaseTick when it was last held
};
std::map<RootlessFrameID, LibraryLock> libraryLocks;  // every frame the library has locked
OsTimerPtr releaseTimer;
bool releaseTimerArmed = false;
uint32_t releaseTick = 0;
constexpr uint32_t kReleaseMillis = 10;

bool AnyHeld() {
  return std::any_of(libraryLocks.begin(), libraryLocks.end(), [](const auto& entry) { return entry.second.held; });
}

// The timer runs only while a lock is held: one left armed would outlive
// the frames (and be freed with the server's timers at a reset).
void StopReleaseTimerUnlessHeld() {
  if (!releaseTimerArmed || AnyHeld()) return;
  TimerCancel(releaseTimer);
  releaseTimerArmed = false;
}

void ReleaseHeldLock(RootlessFrameID id) {
  auto it = libraryLocks.find(id);
  if (it == libraryLocks.end() || !it->second.held) return;
  libraryLocks.erase(it);
  xplugin.xp_unlock_window(id, false);
  StopReleaseTimerUnlessHeld();
}

uint32_t ReleaseIdleLocks(OsTimerPtr, uint32_t, void*) {
  ++releaseTick;
  std::vector<RootlessFrameID> idle;
  for (const auto& [id, lock] : libraryLocks)
    if (lock.held && lock.tick + 1 < releaseTick) idle.push_back(id);
  for (RootlessFrameID id : idle) ReleaseHeldLock(id);
  releaseTimerArmed = AnyHeld();
  return releaseTimerArmed ? kReleaseMillis : 0;
}

void HoldLock(LibraryLock& lock) {
  lock.held = true;
  lock.tick = releaseTick;
  if (releaseTimerArmed) return;
  releaseTimer = TimerSet(releaseTimer, 0, kReleaseMillis, ReleaseIdleLocks, nullptr);
  releaseTimerArmed = releaseTimer != nullptr;
}

// ---- Configuration -----------------------------------------------------------------------------
void Configure(xp_window_id id, unsigned mask, const xp_window_changes& changes) {
  ReleaseHeldLock(id);
  xplugin.xp_configure_window(id, mask, &changes);
}

uint32_t DepthCode(int depth) {
  switch (depth) {
    case 24:
      return XP_DEPTH_24;
    case 15:
      return XP_DEPTH_15;
    case 8:
      return XP_DEPTH_8;
    default:
      return 0;
  }
}

// The shape as the library takes it: a region's boxes (a single box is its
// extents), or none, which removes the shape.
void SetShapeChanges(xp_window_changes& changes, RegionPtr shape) {
  if (shape) {
    changes.shape_nrects = miRegionNumRects(shape);
    changes.shape_rects = XpBoxes(miRegionRects(shape));
  } else {
    changes.shape_nrects = -1;
    changes.shape_rects = nullptr;
  }
  changes.shape_tx = 0;
  changes.shape_ty = 0;
}

bool xprCreateFrame(RootlessFrame* frame, ScreenPtr, int x, int y, RegionPtr shape) {
  xp_window_changes changes{};
  unsigned mask = XP_ORIGIN | XP_SIZE | XP_DEPTH;
  changes.x = x;
  changes.y = y;
  changes.width = frame->width;
  changes.height = frame->height;
  changes.bit_gravity = XP_GRAVITY_NONE;
  changes.depth = DepthCode(frame->window->drawable.depth);
  if (shape) {
    SetShapeChanges(changes, shape);
    mask |= XP_SHAPE;
  }
  if (xprRandRGetWindowLevel(&changes.window_level)) mask |= XP_WINDOW_LEVEL;

  xp_window_id id = 0;
  if (xplugin.xp_create_window(mask, &changes, &id) != XP_Success) return false;
  if (!AddFrameToHash(id, frame)) {
    xplugin.xp_destroy_window(id);
    return false;
  }
  frame->frameId = id;
  xprRandRNoteAdjustedWindow(id, kBaseWindowLevel);
  SetNativeWindowProperty(frame);
  return true;
}

void xprDestroyFrame(RootlessFrameID id) {
  ReleaseHeldLock(id);
  RemoveFrameFromHash(id);
  xprRandRWindowDestroyed(id);
  xplugin.xp_destroy_window(id);
}

void xprMoveFrame(RootlessFrameID id, ScreenPtr, int x, int y) {
  xp_window_changes changes{};
  changes.x = x;
  changes.y = y;
  Configure(id, XP_ORIGIN, changes);
}

void xprResizeFrame(RootlessFrameID id, ScreenPtr, int x, int y, unsigned width, unsigned height, int gravity) {
  xp_window_changes changes{};
  changes.x = x;
  changes.y = y;
  changes.width = width;
  changes.height = height;
  changes.bit_gravity = static_cast<uint32_t>(gravity);
  Configure(id, XP_ORIGIN | XP_SIZE, changes);
}

// Directly beneath the next frame, or on top of every frame without one.
void xprRestackFrame(RootlessFrameID id, RootlessFrameID nextId) {
  xp_window_changes changes{};
  unsigned mask = XP_STACKING;
  if (nextId) {
    changes.stack_mode = XP_MAPPED_BELOW;
    changes.sibling = nextId;
  } else {
    changes.stack_mode = XP_MAPPED_ABOVE;
    changes.sibling = 0;
    if (xprRandRGetWindowLevel(&changes.window_level)) {
      xprRandRNoteAdjustedWindow(id, kBaseWindowLevel);
      mask |= XP_WINDOW_LEVEL;
    }
  }
  Configure(id, mask, changes);
}

void xprReshapeFrame(RootlessFrameID id, RegionPtr shape) {
  xp_window_changes changes{};
  SetShapeChanges(changes, shape);
  Configure(id, XP_SHAPE, changes);
}

void xprUnmapFrame(RootlessFrameID id) {
  xp_window_changes changes{};
  changes.stack_mode = XP_UNMAPPED;
  changes.sibling = 0;
  Configure(id, XP_STACKING, changes);
}

// A frame that cannot be locked leaves the drawing nowhere to go.
void xprStartDrawing(RootlessFrameID id, uint8_t** pixelData, int* bytesPerRow) {
  auto held = libraryLocks.find(id);
  if (held == libraryLocks.end()) {
    void* bits = nullptr;
    unsigned rowBytes = 0;
    if (xplugin.xp_lock_window(id, nullptr, nullptr, &bits, &rowBytes, nullptr) != XP_Success)
      FatalError("Could not lock window %i for drawing.", static_cast<int>(id));
    held = libraryLocks.insert({id, {static_cast<uint8_t*>(bits), static_cast<int>(rowBytes), false, 0}}).first;
  }
  held->second.held = false;
  StopReleaseTimerUnlessHeld();
  *pixelData = held->second.bits;
  *bytesPerRow = held->second.bytesPerRow;
  xprRandRSuspendWindowConfigures(id);
}

void xprStopDrawing(RootlessFrameID id, bool flush) {
  auto it = libraryLocks.find(id);
  if (flush && it != libraryLocks.end() && xplugin.xp_flush_window(id) == XP_Success) {
    HoldLock(it->second);
  } else {
    if (it != libraryLocks.end()) libraryLocks.erase(it);
    xplugin.xp_unlock_window(id, flush);
  }
  xprRandRResumeWindowConfigures(id);
}

// The library flushes what was marked; the region adds nothing to that.
void xprUpdateRegion(RootlessFrameID id, RegionPtr) { xplugin.xp_flush_window(id); }

void xprDamageRects(RootlessFrameID id, int count, const Box* rects, int dx, int dy) {
  xplugin.xp_mark_window(id, count, XpBoxes(rects), dx, dy);
}

void xprCopyWindow(RootlessFrameID id, int count, const Box* rects, int dx, int dy) {
  ReleaseHeldLock(id);
  xplugin.xp_copy_window(id, id, count, XpBoxes(rects), dx, dy);
}

// The frame now belongs to another X window: the native number moves with it.
void xprSwitchWindow(RootlessFrame* frame, WindowPtr oldWindow) {
  if (oldWindow) DeleteProperty(oldWindow, NativeWindowIdAtom());
  SetNativeWindowProperty(frame);
}

}  // namespace

// ---- The window manager's requests -------------------------------------------------------------
int xprFrameDraw(WindowPtr window, int frameClass, unsigned attributes, const xp_box* outer, const xp_box* inner,
                 unsigned titleLength, const uint8_t* title) {
  const RootlessFrameID id = RootlessFrameForWindow(window, false);
  if (!id) return BadWindow;
  return xplugin.xp_frame_draw(id, frameClass, attributes, outer, inner, titleLength, title) == XP_Success
             ? Success
             : BadValue;
}

int xprSetWindowLevel(WindowPtr window, int level) {
  const RootlessFrameID id = RootlessFrameForWindow(window, true);
  if (!id) return BadWindow;
  RootlessStopDrawing(window, false);
  xprRandRNoteAdjustedWindow(id, level);
  // While the main display is captured the frame stays at the shield's
  // level; the level asked for is restored when the capture ends.
  xp_window_changes changes{};
  changes.window_level = level;
  xprRandRGetWindowLevel(&changes.window_level);
  return xplugin.xp_configure_window(id, XP_WINDOW_LEVEL, &changes) == XP_Success ? Success : BadValue;
}

int xprAttachTransient(WindowPtr child, WindowPtr parent) {
  const RootlessFrameID id = RootlessFrameForWindow(child, true);
  if (!id) return BadWindow;
  xp_window_changes changes{};
  changes.transient_for = parent ? RootlessFrameForWindow(parent, true) : 0;
  RootlessStopDrawing(child, false);
  return xplugin.xp_configure_window(id, XP_TRANSIENT_FOR, &changes) == XP_Success ? Success : BadValue;
}

RootlessFrameProcs xprRootlessProcs = {
    xprCreateFrame, xprDestroyFrame, xprMoveFrame,    xprResizeFrame,   xprRestackFrame, xprReshapeFrame,
    xprUnmapFrame,  xprStartDrawing, xprStopDrawing,  xprUpdateRegion,  xprDamageRects,  xprSwitchWindow,
    nullptr,        nullptr,         nullptr,         xprCopyWindow,
};

bool xprInit(ScreenPtr screen) {
  // The library's block operations are known only once it is bound.
  xprRootlessProcs.CopyBytes = xplugin.xp_copy_bytes;
  xprRootlessProcs.FillBytes = xplugin.xp_fill_bytes;
  xprRootlessProcs.CompositePixels = xplugin.xp_composite_pixels;
  if (!RootlessInit(screen, &xprRootlessProcs)) return false;
  rootless_CopyBytes_threshold = *xplugin.xp_copy_bytes_threshold;
  rootless_FillBytes_threshold = *xplugin.xp_fill_bytes_threshold;
  rootless_CompositePixels_threshold = *xplugin.xp_composite_area_threshold;
  rootless_CopyWindow_threshold = *xplugin.xp_scroll_area_threshold;
  return true;
}

bool xprIsX11Window(void*, int windowNumber) {
  // Before the first frame there is nothing to ask the library about.
  if (!HashExists()) return false;
  xp_window_id id = 0;
  if (!xplugin.xp_lookup_native_window(static_cast<unsigned>(windowNumber), &id)) return false;
  return HashHasFrame(id);
}

// The main thread's request: the walk over the window tree is the server
// thread's, so it travels through the event ring and runs between requests.
void xprHideWindows(bool hide) { QuartzMessageServerThread(AppEventHideWindows, 1, hide ? 1 : 0); }

void xprHideWindowsNow(bool hide) {
  for (int i = 0; i < screenInfo.numScreens; i++) {
    WindowPtr root = WindowTable ? WindowTable[i] : nullptr;
    if (!root || !RootlessProcsOf(&root->drawable)) continue;
    RootlessFrameID above = 0;
    bool shown = false;
    for (WindowPtr window = root->firstChild; window; window = window->nextSib) {
      RootlessFrame* frame = RootlessFrameOf(window);
      if (!frame) continue;
      if (hide) {
        xprUnmapFrame(frame->frameId);
        continue;
      }
      xprRestackFrame(frame->frameId, above);
      above = frame->frameId;
      const xp_box whole = {0, 0, static_cast<int16_t>(frame->width), static_cast<int16_t>(frame->height)};
      xplugin.xp_mark_window(frame->frameId, 1, &whole, 0, 0);
      shown = true;
    }
    if (shown) RootlessQueueRedisplay(root->drawable.pScreen);
  }
}
