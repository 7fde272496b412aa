// Surfaces of windows and pixmaps on the window library. Everything here is
// the server thread's: the library's notifications reach it through the
// event ring.
#include "programs/Xserver/hw/darwin/quartz/dri.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/wrap.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "regions/region.h"
#include "rootless/rootless.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

namespace {

struct DRIScreen {
  bool supported;
  int surfaces;  // drawables with a surface
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<ClipNotifyProcPtr> ClipNotify;
};

struct DRIDrawable {
  uint32_t surfaceId;  // 0 after the library destroyed it
  DrawablePtr drawable;
  ScreenPtr screen;
  int refCount;
  uint32_t key[2];
  std::vector<std::pair<DRISurfaceNotifyProc, void*>> notify;
};

// Given to clients for the root window, which no export ever gives.
constexpr uint32_t kRootKey[2] = {0xffffffff, 0xfffffffe};

PrivateKey<DRIScreen> screenKey;
PrivateKey<DRIDrawable> windowKey, pixmapKey;
uint32_t screenKeyGeneration, drawableGeneration;
RESTYPE drawableResType;
// Library surface id -> its drawable's record. The roots, which share the
// placeholder id, are found through their screens instead.
std::unordered_map<uint32_t, DRIDrawable*> surfaces;

DRIDrawable* PrivateOf(DrawablePtr drawable) {
  if (drawable->type == DRAWABLE_WINDOW) return windowKey.Get(reinterpret_cast<WindowPtr>(drawable));
  if (drawable->type == DRAWABLE_PIXMAP) return pixmapKey.Get(reinterpret_cast<PixmapPtr>(drawable));
  return nullptr;
}

void SetPrivate(DrawablePtr drawable, DRIDrawable* record) {
  if (drawable->type == DRAWABLE_WINDOW)
    windowKey.Set(reinterpret_cast<WindowPtr>(drawable), record);
  else
    pixmapKey.Set(reinterpret_cast<PixmapPtr>(drawable), record);
}

uint32_t DepthCode(int bitsPerPixel) { return bitsPerPixel == 32 ? XP_DEPTH_24 : bitsPerPixel == 16 ? XP_DEPTH_15 : 0; }

// Puts the surface where its drawable is: a window's position in its
// top-level frame, its size with the border and its clip; a pixmap's size.
void UpdateSurface(DRIDrawable* d) {
  if (d->surfaceId == 0 || d->surfaceId == kDRIRootSurface) return;
  xp_window_changes changes{};
  unsigned mask = 0;
  if (const uint32_t depth = DepthCode(d->drawable->bitsPerPixel)) {
    changes.depth = depth;
    mask |= XP_DEPTH;
  }
  if (d->drawable->type == DRAWABLE_WINDOW) {
    auto* window = reinterpret_cast<WindowPtr>(d->drawable);
    WindowPtr top = TopLevelParent(window);
    if (!top) return;
    const int dx = top->borderWidth - top->drawable.x, dy = top->borderWidth - top->drawable.y;
    changes.x = window->drawable.x + dx;
    changes.y = window->drawable.y + dy;
    changes.width = window->drawable.width + 2u * window->borderWidth;
    changes.height = window->drawable.height + 2u * window->borderWidth;
    changes.shape_nrects = miRegionNumRects(&window->clipList);
    changes.shape_rects = reinterpret_cast<const xp_box*>(miRegionRects(&window->clipList));
    changes.shape_tx = dx;
    changes.shape_ty = dy;
    mask |= XP_ORIGIN | XP_SIZE | XP_SHAPE;
  } else {
    changes.width = d->drawable->width;
    changes.height = d->drawable->height;
    mask |= XP_ORIGIN | XP_SIZE;
  }
  xplugin.xp_configure_surface(d->surfaceId, mask, &changes);
}
void UpdateWindowSurface(WindowPtr window) {
  if (DRIDrawable* d = windowKey.index >= 0 ? windowKey.Get(window) : nullptr) UpdateSurface(d);
}

void DRIClipNotify(WindowPtr window, int dx, int dy) {
  ScreenPtr screen = window->drawable.pScreen;
  UpdateWindowSurface(window);
  Unwrapped below(screenKey.Get(screen)->ClipNotify);
  if (screen->ClipNotify) screen->ClipNotify(window, dx, dy);
}

void DRICopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr source) {
  ScreenPtr screen = window->drawable.pScreen;
  if (screenKey.Get(screen)->surfaces > 0) UpdateWindowSurface(window);
  Unwrapped below(screenKey.Get(screen)->CopyWindow);
  screen->CopyWindow(window, oldOrigin, source);
}

// The drawable's resource goes: its surface with it.
int DRIDrawablePrivDelete(void* value, XID) {
  auto* drawable = static_cast<DrawablePtr>(value);
  DRIDrawable* d = PrivateOf(drawable);
  if (!d) return 0;
  if (d->surfaceId != 0 && d->surfaceId != kDRIRootSurface) xplugin.xp_destroy_surface(d->surfaceId);
  if (d->surfaceId != kDRIRootSurface) surfaces.erase(d->surfaceId);
  SetPrivate(drawable, nullptr);
  if (DRIScreen* s = screenKey.Get(d->screen)) s->surfaces--;
  delete d;
  return 1;
}

// A new record with its library surface; null on failure, nothing left.
DRIDrawable* MakeSurface(DrawablePtr drawable) {
  auto* d = new DRIDrawable{0, drawable, drawable->pScreen, 0, {0, 0}, {}};
  if (drawable->type == DRAWABLE_PIXMAP) {
    if (xplugin.xp_create_surface(0, &d->surfaceId) == XP_Success) return d;
  } else {
    auto* window = reinterpret_cast<WindowPtr>(drawable);
    if (!window->parent) {
      d->surfaceId = kDRIRootSurface;
      return d;
    }
    const RootlessFrameID frame = RootlessFrameForWindow(window, true);
    if (frame && xplugin.xp_create_surface(frame, &d->surfaceId) == XP_Success) {
      xp_window_changes above{};
      above.stack_mode = XP_MAPPED_ABOVE;
      if (xplugin.xp_configure_surface(d->surfaceId, XP_STACKING, &above) == XP_Success) return d;
      xplugin.xp_destroy_surface(d->surfaceId);
    }
  }
  delete d;
  return nullptr;
}

}  // namespace

bool DRIExtensionInit() {
  if (screenKeyGeneration != serverGeneration) {
    // The screen slot is taken before the screens are made.
    screenKey.index = AllocateScreenPrivateIndex();
    screenKeyGeneration = serverGeneration;
  }
  windowKey.index = AllocateWindowPrivateIndex();
  pixmapKey.index = AllocatePixmapPrivateIndex();
  drawableResType = CreateNewResourceType(DRIDrawablePrivDelete);
  drawableGeneration = serverGeneration;
  return screenKey.index >= 0 && windowKey.index >= 0 && pixmapKey.index >= 0 && drawableResType;
}

bool DRIScreenInit(ScreenPtr screen) {
  if (screenKey.index < 0 || screenKeyGeneration != serverGeneration) return false;
  // One record per screen for the process, made anew with each screen.
  static DRIScreen records[MAXSCREENS];
  DRIScreen* s = &records[screen->myNum];
  *s = DRIScreen{};
  s->supported = true;
  screenKey.Set(screen, s);
  return true;
}

bool DRIFinishScreenInit(ScreenPtr screen) {
  DRIScreen* s = screenKey.index >= 0 ? screenKey.Get(screen) : nullptr;
  if (!s || drawableGeneration != serverGeneration) return true;  // no direct rendering this generation
  if (!AllocateWindowPrivate(screen, windowKey.index, 0) || !AllocatePixmapPrivate(screen, pixmapKey.index, 0))
    return false;
  WrapSlot(screen->wraps, screen->ClipNotify, s->ClipNotify, DRIClipNotify);
  WrapSlot(screen->wraps, screen->CopyWindow, s->CopyWindow, DRICopyWindow);
  return true;
}

bool DRICreateSurface(ScreenPtr screen, XID drawableId, DrawablePtr drawable, uint32_t clientId, uint32_t* surfaceId,
                      uint32_t key[2], DRISurfaceNotifyProc notify, void* notifyData) {
  DRIScreen* s = screenKey.index >= 0 ? screenKey.Get(screen) : nullptr;
  if (!s || drawable->type == UNDRAWABLE_WINDOW) return false;
  if (drawable->type == DRAWABLE_WINDOW) RootlessStopDrawing(reinterpret_cast<WindowPtr>(drawable), false);
  DRIDrawable* d = PrivateOf(drawable);
  if (!d) {
    d = MakeSurface(drawable);
    if (!d) return false;
    if (d->surfaceId == kDRIRootSurface) {
      d->key[0] = kRootKey[0];
      d->key[1] = kRootKey[1];
    } else if (clientId != 0) {
      const xp_window_id frame =
          drawable->type == DRAWABLE_WINDOW ? RootlessFrameForWindow(reinterpret_cast<WindowPtr>(drawable), false) : 0;
      if (xplugin.xp_export_surface(frame, d->surfaceId, clientId, d->key) != XP_Success) {
        xplugin.xp_destroy_surface(d->surfaceId);
        delete d;
        return false;
      }
    }
    SetPrivate(drawable, d);
    s->surfaces++;
    if (d->surfaceId != kDRIRootSurface) surfaces[d->surfaceId] = d;
    // On failure the resource layer has run DRIDrawablePrivDelete.
    if (!AddResource(drawableId, drawableResType, drawable)) return false;
    UpdateSurface(d);
  }
  d->refCount++;
  *surfaceId = d->surfaceId;
  key[0] = d->key[0];
  key[1] = d->key[1];
  if (notify) d->notify.emplace_back(notify, notifyData);
  return true;
}

bool DRIDestroySurface(ScreenPtr, XID drawableId, DrawablePtr drawable, DRISurfaceNotifyProc notify,
                       void* notifyData) {
  DRIDrawable* d = PrivateOf(drawable);
  if (!d) return true;
  if (notify) {
    auto it = std::find(d->notify.begin(), d->notify.end(), std::make_pair(notify, notifyData));
    if (it != d->notify.end()) d->notify.erase(it);
  }
  if (--d->refCount <= 0) FreeResourceByType(drawableId, drawableResType, false);
  return true;
}

namespace {

// The records holding a surface id: every root's for the placeholder.
std::vector<DRIDrawable*> Holders(uint32_t surfaceId) {
  std::vector<DRIDrawable*> holders;
  if (surfaceId == kDRIRootSurface) {
    for (int i = 0; WindowTable && windowKey.index >= 0 && i < screenInfo.numScreens; i++)
      if (DRIDrawable* d = WindowTable[i] ? windowKey.Get(WindowTable[i]) : nullptr) holders.push_back(d);
  } else if (auto it = surfaces.find(surfaceId); it != surfaces.end()) {
    holders.push_back(it->second);
  }
  return holders;
}

}  // namespace

void DRIForgetNotify(DRISurfaceNotifyProc notify, void* notifyData) {
  const auto hook = std::make_pair(notify, notifyData);
  for (auto& [id, d] : surfaces) std::erase(d->notify, hook);
  for (DRIDrawable* d : Holders(kDRIRootSurface)) std::erase(d->notify, hook);
}

void DRISurfaceNotify(unsigned surfaceId, bool destroyed) {
  QuartzMessageServerThread(AppEventSurfaceNotify, 2, static_cast<int>(surfaceId), destroyed ? 1 : 0);
}

void DRISurfaceNotifyNow(uint32_t surfaceId, int kind) {
  // The placeholder of the roots is never destroyed.
  if (surfaceId == kDRIRootSurface) kind = DRISurfaceChanged;
  for (DRIDrawable* d : Holders(surfaceId)) {
    // The hooks may end their clients' interest: run them from a copy, each
    // once however many uses it holds.
    std::vector<std::pair<DRISurfaceNotifyProc, void*>> hooks;
    for (const auto& hook : d->notify)
      if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
    if (kind == DRISurfaceDestroyed) {
      surfaces.erase(surfaceId);
      d->surfaceId = 0;
    }
    for (auto [proc, data] : hooks) proc(data, surfaceId, kind);
    if (kind == DRISurfaceDestroyed) FreeResourceByType(d->drawable->id, drawableResType, false);
  }
}

bool DRIQueryDirectRenderingCapable(ScreenPtr screen, bool* capable) {
  DRIScreen* s = screenKey.index >= 0 ? screenKey.Get(screen) : nullptr;
  *capable = s && s->supported;
  return true;
}
