// Composite's screen wrappers: they keep the redirection state in step
// with the window tree (pixmaps made and dropped as windows are realized,
// moved, resized and reparented; contents carried between pixmaps; new
// children given their parent's subwindow redirections) and run the
// automatic updates before the server waits for clients.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dix/client.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/screen.h"
#include "extensions/composite/compint.h"
#include "render/picture.h"
#include "miext/cw/cw.h"
#include "windows/colormaps/colormap.h"
#include "os/os.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

CompScreenRec* ScreenRec(WindowPtr window) { return compScreenKey.Get(window->drawable.pScreen); }

// Windows of the added depth-32 visual and windows of other visuals do
// not draw into each other: a child of one under a parent of the other is
// redirected, and the server composites it into its parent.
bool ImplicitRedirect(WindowPtr window, WindowPtr parent) {
  if (!parent) return false;
  const VisualID argb = compScreenKey.Get(window->drawable.pScreen)->argbVisual;
  const VisualID mine = wVisual(window);
  const VisualID theirs = wVisual(parent);
  return argb && mine != theirs && (mine == argb || theirs == argb);
}

bool compPositionWindow(WindowPtr window, int x, int y) {
  ScreenPtr screen = window->drawable.pScreen;
  if (window->redirectDraw) {
    CompWindowRec* cw = CompWindowOf(window);
    const int px = window->drawable.x - window->borderWidth;
    const int py = window->drawable.y - window->borderWidth;
    if (cw && cw->pixmap && (cw->pixmap->screen_x != px || cw->pixmap->screen_y != py)) {
      compSetPixmapOrigin(cw, px, py);
      cw->pixmap->drawable.serialNumber = NextSerialNumber();
    }
  }
  Unwrapped below(ScreenRec(window)->PositionWindow);
  return screen->PositionWindow ? screen->PositionWindow(window, x, y) : true;
}

// Copies the still-visible part of a replaced pixmap into the new one.
void CopyFromOldPixmap(WindowPtr window, CompWindowRec* cw, DDXPointRec oldOrigin, RegionPtr source) {
  ScreenPtr screen = window->drawable.pScreen;
  PixmapPtr pixmap = cw->pixmap;
  int ox = oldOrigin.x - window->drawable.x;
  int oy = oldOrigin.y - window->drawable.y;
  miTranslateRegion(source, -ox, -oy);
  Region dst;
  miRegionInit(&dst, nullptr, 1);
  miIntersect(&dst, &window->borderClip, source);
  miTranslateRegion(&dst, -pixmap->screen_x, -pixmap->screen_y);
  ox += pixmap->screen_x - cw->oldX;
  oy += pixmap->screen_y - cw->oldY;
  if (GCPtr gc = GetScratchGC(pixmap->drawable.depth, screen)) {
    ValidateGC(&pixmap->drawable, gc);
    const Box* boxes = miRegionRects(&dst);
    for (int i = 0; i < miRegionNumRects(&dst); i++) {
      const Box& b = boxes[i];
      gc->ops->CopyArea(&cw->oldPixmap->drawable, &pixmap->drawable, gc, b.x1 + ox, b.y1 + oy, b.x2 - b.x1,
                        b.y2 - b.y1, b.x1, b.y1);
    }
    FreeScratchGC(gc);
  }
  miRegionUninit(&dst);
}

void compCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr source) {
  ScreenPtr screen = window->drawable.pScreen;
  int dx = 0, dy = 0;
  if (window->redirectDraw) {
    CompWindowRec* cw = CompWindowOf(window);
    if (cw->oldPixmap) {
      CopyFromOldPixmap(window, cw, oldOrigin, source);
      return;
    }
    if (cw->oldX != INT32_MIN) {
      dx = cw->pixmap->screen_x - cw->oldX;
      dy = cw->pixmap->screen_y - cw->oldY;
    }
    oldOrigin.x = static_cast<int16_t>(oldOrigin.x + dx);
    oldOrigin.y = static_cast<int16_t>(oldOrigin.y + dy);
  }
  if (oldOrigin.x != window->drawable.x || oldOrigin.y != window->drawable.y) {
    if (dx || dy) miTranslateRegion(source, dx, dy);
    {
      Unwrapped below(ScreenRec(window)->CopyWindow);
      screen->CopyWindow(window, oldOrigin, source);
    }
    if (dx || dy) miTranslateRegion(source, -dx, -dy);
    return;
  }
  // The contents did not move within the window's pixmap: they reach the
  // parent at the new place as damage.
  oldOrigin.x = static_cast<int16_t>(oldOrigin.x - dx);
  oldOrigin.y = static_cast<int16_t>(oldOrigin.y - dy);
  miTranslateRegion(source, window->drawable.x - oldOrigin.x, window->drawable.y - oldOrigin.y);
  DamageDamageRegion(&window->drawable, source);
}

bool compCreateWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  bool ok;
  {
    Unwrapped below(ScreenRec(window)->CreateWindow);
    ok = screen->CreateWindow ? screen->CreateWindow(window) : true;
  }
  if (ok && window->parent) {
    screen->SetWindowPixmap(window, screen->GetWindowPixmap(window->parent));
    compRedirectOneSubwindow(window->parent, window);
    if (ImplicitRedirect(window, window->parent)) compRedirectWindow(serverClient, window, 0);
  }
  return ok;
}

bool compDestroyWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  // Each redirection goes with its resource; one whose resource is already
  // on its way out is taken off directly, so the loops always end.
  while (CompWindowRec* cw = CompWindowOf(window)) {
    const XID id = cw->clients->id;
    FreeResource(id, RT_NONE);
    if (CompWindowOf(window) == cw && cw->clients && cw->clients->id == id) compFreeClientWindow(window, id);
  }
  while (CompSubwindowsRec* csw = CompSubwindowsOf(window)) {
    const XID id = csw->clients->id;
    FreeResource(id, RT_NONE);
    if (CompSubwindowsOf(window) == csw && csw->clients && csw->clients->id == id)
      compFreeClientSubwindows(window, id);
  }
  if (window->redirectDraw) compFreePixmap(window);
  Unwrapped below(ScreenRec(window)->DestroyWindow);
  return screen->DestroyWindow ? screen->DestroyWindow(window) : true;
}

bool compRealizeWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  compCheckRedirect(window);
  Unwrapped below(ScreenRec(window)->RealizeWindow);
  return screen->RealizeWindow ? screen->RealizeWindow(window) : true;
}

bool compUnrealizeWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  compCheckRedirect(window);
  Unwrapped below(ScreenRec(window)->UnrealizeWindow);
  return screen->UnrealizeWindow ? screen->UnrealizeWindow(window) : true;
}

// A window whose children a compositing manager paints by hand keeps its
// background unpainted: the manager paints it.
void compPaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
  CompSubwindowsRec* csw = CompSubwindowsOf(window);
  if (csw && csw->update == 1) return;
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRec(window)->PaintWindowBackground);
  if (screen->PaintWindowBackground) screen->PaintWindowBackground(window, region, what);
}

void compClipNotify(WindowPtr window, int dx, int dy) {
  CompWindowRec* cw = CompWindowOf(window);
  if (cw && (cw->borderClipX != window->drawable.x || cw->borderClipY != window->drawable.y)) {
    miTranslateRegion(&cw->borderClip, window->drawable.x - cw->borderClipX, window->drawable.y - cw->borderClipY);
    cw->borderClipX = window->drawable.x;
    cw->borderClipY = window->drawable.y;
  }
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(ScreenRec(window)->ClipNotify);
  if (screen->ClipNotify) screen->ClipNotify(window, dx, dy);
}

// Before a geometry change: the pixmap for the new geometry. A window
// whose new size no pixmap can hold draws unredirected from now on: a
// pixmap smaller than the window it holds would be drawn past its end.
void ReallocOrDrop(WindowPtr window, int x, int y, unsigned width, unsigned height, int bw) {
  if (!compReallocPixmap(window, x, y, width, height, bw)) compFreePixmap(window);
}

// After a geometry change: the replaced pixmap has given its contents.
void DropOldPixmap(WindowPtr window) {
  if (!window->redirectDraw) return;
  CompWindowRec* cw = CompWindowOf(window);
  if (!cw->oldPixmap) return;
  window->drawable.pScreen->DestroyPixmap(cw->oldPixmap);
  cw->oldPixmap = nullptr;
}

void compMoveWindow(WindowPtr window, int x, int y, WindowPtr sibling, VTKind kind) {
  ScreenPtr screen = window->drawable.pScreen;
  if (window->redirectDraw) {
    WindowPtr parent = window->parent;
    if (!parent) return;
    const int bw = window->borderWidth;
    ReallocOrDrop(window, parent->drawable.x + x + bw, parent->drawable.y + y + bw, window->drawable.width,
                      window->drawable.height, bw);
  }
  {
    Unwrapped below(ScreenRec(window)->MoveWindow);
    if (screen->MoveWindow) screen->MoveWindow(window, x, y, sibling, kind);
  }
  DropOldPixmap(window);
}

void compResizeWindow(WindowPtr window, int x, int y, unsigned width, unsigned height, WindowPtr sibling) {
  ScreenPtr screen = window->drawable.pScreen;
  if (window->redirectDraw) {
    WindowPtr parent = window->parent;
    if (!parent) return;
    const int bw = window->borderWidth;
    ReallocOrDrop(window, parent->drawable.x + x + bw, parent->drawable.y + y + bw, width, height, bw);
  }
  {
    Unwrapped below(ScreenRec(window)->ResizeWindow);
    if (screen->ResizeWindow) screen->ResizeWindow(window, x, y, width, height, sibling);
  }
  DropOldPixmap(window);
}

void compChangeBorderWidth(WindowPtr window, unsigned width) {
  ScreenPtr screen = window->drawable.pScreen;
  if (window->redirectDraw) {
    if (!window->parent) return;
    ReallocOrDrop(window, window->drawable.x, window->drawable.y, window->drawable.width,
                      window->drawable.height, static_cast<int>(width));
  }
  {
    Unwrapped below(ScreenRec(window)->ChangeBorderWidth);
    if (screen->ChangeBorderWidth) screen->ChangeBorderWidth(window, width);
  }
  DropOldPixmap(window);
}

void compReparentWindow(WindowPtr window, WindowPtr priorParent) {
  ScreenPtr screen = window->drawable.pScreen;
  if (ImplicitRedirect(window, priorParent)) compUnredirectWindow(serverClient, window, 0);
  compUnredirectOneSubwindow(priorParent, window);
  compRedirectOneSubwindow(window->parent, window);
  if (ImplicitRedirect(window, window->parent)) compRedirectWindow(serverClient, window, 0);
  compCheckRedirect(window);
  if (window->parent && !window->redirectDraw) compSetPixmap(window, screen->GetWindowPixmap(window->parent));
  Unwrapped below(ScreenRec(window)->ReparentWindow);
  if (screen->ReparentWindow) screen->ReparentWindow(window, priorParent);
}

// A colormap of the added visual is never installed: the hardware has no
// such colormap, and its windows reach the screen through their parents.
void compInstallColormap(ColormapPtr colormap) {
  ScreenPtr screen = colormap->pScreen;
  CompScreenRec* cs = compScreenKey.Get(screen);
  if (cs->argbVisual && colormap->pVisual->vid == cs->argbVisual) return;
  Unwrapped below(cs->InstallColormap);
  if (screen->InstallColormap) screen->InstallColormap(colormap);
}

void compBlockHandler(int index, void* data, void* timeout, void* readmask) {
  ScreenPtr screen = screenInfo.screens[index];
  CompScreenRec* cs = compScreenKey.Get(screen);
  if (cs->damaged) {
    compWindowUpdate(WindowTable[index]);
    cs->damaged = false;
  }
  Unwrapped below(cs->BlockHandler);
  if (screen->BlockHandler) screen->BlockHandler(index, data, timeout, readmask);
}

bool compCloseScreen(int index, ScreenPtr screen) {
  CompScreenRec* cs = compScreenKey.Get(screen);
  WrapChain& chain = screen->wraps;
  UnwrapSlot(chain, cs->PositionWindow);
  UnwrapSlot(chain, cs->CopyWindow);
  UnwrapSlot(chain, cs->CreateWindow);
  UnwrapSlot(chain, cs->DestroyWindow);
  UnwrapSlot(chain, cs->RealizeWindow);
  UnwrapSlot(chain, cs->UnrealizeWindow);
  UnwrapSlot(chain, cs->PaintWindowBackground);
  UnwrapSlot(chain, cs->ClipNotify);
  UnwrapSlot(chain, cs->MoveWindow);
  UnwrapSlot(chain, cs->ResizeWindow);
  UnwrapSlot(chain, cs->ChangeBorderWidth);
  UnwrapSlot(chain, cs->ReparentWindow);
  UnwrapSlot(chain, cs->InstallColormap);
  UnwrapSlot(chain, cs->BlockHandler);
  UnwrapSlot(chain, cs->CloseScreen);
  compScreenKey.Set(screen, nullptr);
  Xfree(cs);
  return screen->CloseScreen(index, screen);
}

unsigned long compGeneration = 0;

// Gives the screen a TrueColor visual of depth 32 with an alpha channel,
// laid out as Render's a8r8g8b8, when it has depth 32 without visuals.
// False only when memory runs out half way.
bool AddArgbVisual(ScreenPtr screen, CompScreenRec* cs) {
  DepthRecord* depth = nullptr;
  for (int i = 0; i < screen->numDepths; i++)
    if (screen->allowedDepths[i].depth == 32) depth = &screen->allowedDepths[i];
  if (!depth || depth->numVids > 0) return true;
  PictFormatPtr format = PictureMatchFormat(screen, 32, PICT_a8r8g8b8);
  if (!format) return true;
  auto* vids = static_cast<VisualID*>(Xalloc(sizeof(VisualID)));
  if (!vids) return true;
  // Colormaps point into the visual array, which is about to move.
  const int maxInstalled = screen->maxInstalledCmaps > 0 ? screen->maxInstalledCmaps : 1;
  auto* installed = static_cast<Colormap*>(Xalloc(sizeof(Colormap) * static_cast<size_t>(maxInstalled)));
  if (!installed) {
    Xfree(vids);
    return false;
  }
  const int numInstalled = screen->ListInstalledColormaps ? screen->ListInstalledColormaps(screen, installed) : 0;
  const size_t count = static_cast<size_t>(screen->numVisuals) + 1;
  auto* visuals = static_cast<VisualRecord*>(Xalloc(sizeof(VisualRecord) * count));
  if (!visuals) {
    Xfree(installed);
    Xfree(vids);
    return false;
  }
  std::memcpy(visuals, screen->visuals, sizeof(VisualRecord) * (count - 1));
  for (int i = 0; i < numInstalled; i++) {
    auto* colormap = static_cast<ColormapPtr>(LookupIDByType(installed[i], RT_COLORMAP));
    if (colormap) colormap->pVisual = &visuals[colormap->pVisual - screen->visuals];
  }
  Xfree(installed);
  Xfree(screen->visuals);
  screen->visuals = visuals;
  screen->numVisuals = static_cast<int16_t>(count);

  const DirectFormatRec& d = format->direct;
  VisualRecord& v = visuals[count - 1];
  v = {};
  v.vid = FakeClientID(0);
  v.c_class = TrueColor;
  v.bitsPerRGBValue = 8;
  v.redMask = static_cast<uint32_t>(d.redMask) << d.red;
  v.greenMask = static_cast<uint32_t>(d.greenMask) << d.green;
  v.blueMask = static_cast<uint32_t>(d.blueMask) << d.blue;
  v.offsetRed = d.red;
  v.offsetGreen = d.green;
  v.offsetBlue = d.blue;
  const uint32_t alpha = static_cast<uint32_t>(d.alphaMask) << d.alpha;
  v.nplanes = static_cast<int16_t>(std::popcount(v.redMask | v.greenMask | v.blueMask | alpha));
  const int widest = std::max({std::popcount(v.redMask), std::popcount(v.greenMask), std::popcount(v.blueMask)});
  v.ColormapEntries = static_cast<int16_t>(1 << widest);
  cs->argbVisual = v.vid;
  vids[0] = v.vid;
  Xfree(depth->vids);
  depth->vids = vids;
  depth->numVids = 1;
  return true;
}

}  // namespace

bool compScreenInit(ScreenPtr screen) {
  if (compGeneration != serverGeneration) {
    compScreenKey.index = AllocateScreenPrivateIndex();
    compWindowKey.index = AllocateWindowPrivateIndex();
    compSubwindowsKey.index = AllocateWindowPrivateIndex();
    if (compScreenKey.index < 0 || compWindowKey.index < 0 || compSubwindowsKey.index < 0) {
      compScreenKey.index = compWindowKey.index = compSubwindowsKey.index = -1;
      return false;
    }
    compGeneration = serverGeneration;
  }
  if (!AllocateWindowPrivate(screen, compWindowKey.index, 0) ||
      !AllocateWindowPrivate(screen, compSubwindowsKey.index, 0))
    return false;
  if (compScreenKey.Get(screen)) return true;
  // The damage layer lies below: redirected windows' trackers live there.
  if (!DamageSetup(screen)) return false;
  // Redirected windows are drawn into their pixmaps by the composite
  // wrapper, which the damage layer's set-up lays below itself.
  if (!cwInstalled(screen)) return false;
  auto* cs = static_cast<CompScreenRec*>(Xcalloc(sizeof(CompScreenRec)));
  if (!cs) return false;
  if (!AddArgbVisual(screen, cs)) {
    Xfree(cs);
    return false;
  }
  WrapChain& chain = screen->wraps;
  WrapSlot(chain, screen->PositionWindow, cs->PositionWindow, compPositionWindow);
  WrapSlot(chain, screen->CopyWindow, cs->CopyWindow, compCopyWindow);
  WrapSlot(chain, screen->CreateWindow, cs->CreateWindow, compCreateWindow);
  WrapSlot(chain, screen->DestroyWindow, cs->DestroyWindow, compDestroyWindow);
  WrapSlot(chain, screen->RealizeWindow, cs->RealizeWindow, compRealizeWindow);
  WrapSlot(chain, screen->UnrealizeWindow, cs->UnrealizeWindow, compUnrealizeWindow);
  WrapSlot(chain, screen->PaintWindowBackground, cs->PaintWindowBackground, compPaintWindowBackground);
  WrapSlot(chain, screen->ClipNotify, cs->ClipNotify, compClipNotify);
  WrapSlot(chain, screen->MoveWindow, cs->MoveWindow, compMoveWindow);
  WrapSlot(chain, screen->ResizeWindow, cs->ResizeWindow, compResizeWindow);
  WrapSlot(chain, screen->ChangeBorderWidth, cs->ChangeBorderWidth, compChangeBorderWidth);
  WrapSlot(chain, screen->ReparentWindow, cs->ReparentWindow, compReparentWindow);
  WrapSlot(chain, screen->InstallColormap, cs->InstallColormap, compInstallColormap);
  WrapSlot(chain, screen->BlockHandler, cs->BlockHandler, compBlockHandler);
  WrapSlot(chain, screen->CloseScreen, cs->CloseScreen, compCloseScreen);
  compScreenKey.Set(screen, cs);
  return true;
}
