// Redirection of windows to off-screen pixmaps: the per-window state, the
// pixmaps, the border clip the clip computation hands over, and the copies
// of automatically redirected windows into their parents.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "dix/screen.h"
#include "extensions/composite/compint.h"
#include "extensions/damage/damageext.h"
#include "render/picture.h"
#include "os/os.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "windows/gc/gc.h"
#include "windows/tree/configure.h"

PrivateKey<CompScreenRec> compScreenKey;
PrivateKey<CompWindowRec> compWindowKey;
PrivateKey<CompSubwindowsRec> compSubwindowsKey;
RESTYPE CompositeClientWindowType = 0;
RESTYPE CompositeClientSubwindowsType = 0;

namespace {

constexpr int kNoOrigin = INT32_MIN;

bool Manual(uint8_t update) { return update == 1; }

bool OwnedBy(const CompClientRec* rec, ClientPtr client) { return CLIENT_ID(rec->id) == client->index; }

// The client that owns a redirection, for the requests made on its behalf.
ClientPtr OwnerOf(XID id) {
  ClientPtr owner = clients[CLIENT_ID(id)];
  return owner ? owner : serverClient;
}

// Maps the window for the client without the window manager hearing of it.
void MapQuietly(WindowPtr window, ClientPtr client) {
  const unsigned overrideRedirect = window->overrideRedirect;
  window->overrideRedirect = 1;
  MapWindow(window, client);
  window->overrideRedirect = overrideRedirect;
}

bool FitsInt16(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

// A contents pixmap for the window spanning (x, y, width, height) on the
// screen, starting with what the parent shows there; null when the screen
// cannot make one of that size. Sizes are worked out in int: a size no
// pixmap can have is refused rather than cut down.
PixmapPtr NewContents(WindowPtr window, int x, int y, int width, int height) {
  ScreenPtr screen = window->drawable.pScreen;
  if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return nullptr;
  if (!FitsInt16(x) || !FitsInt16(y)) return nullptr;
  PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, window->drawable.depth);
  if (!pixmap) return nullptr;
  if (pixmap->drawable.width != width || pixmap->drawable.height != height) {
    screen->DestroyPixmap(pixmap);
    return nullptr;
  }
  pixmap->screen_x = static_cast<int16_t>(x);
  pixmap->screen_y = static_cast<int16_t>(y);
  WindowPtr parent = window->parent;
  if (GCPtr gc = GetScratchGC(window->drawable.depth, screen)) {
    const uint32_t mode = IncludeInferiors;
    dixChangeGC(serverClient, gc, GCSubwindowMode, &mode, nullptr);
    ValidateGC(&pixmap->drawable, gc);
    gc->ops->CopyArea(&parent->drawable, &pixmap->drawable, gc, x - parent->drawable.x, y - parent->drawable.y,
                      width, height, 0, 0);
    FreeScratchGC(gc);
  }
  return pixmap;
}

bool AllocPixmap(WindowPtr window) {
  CompWindowRec* cw = CompWindowOf(window);
  const int bw = window->borderWidth;
  const int x = window->drawable.x - bw;
  const int y = window->drawable.y - bw;
  const int width = window->drawable.width + 2 * bw;
  const int height = window->drawable.height + 2 * bw;
  PixmapPtr contents = NewContents(window, x, y, width, height);
  if (!contents) return false;
  cw->pixmap = contents;
  window->redirectDraw = 1;
  compSetPixmap(window, contents);
  cw->oldX = cw->oldY = kNoOrigin;
  cw->damageRegistered = false;
  if (cw->update == 0 && cw->damage) {
    DamageRegister(&window->drawable, cw->damage);
    cw->damageRegistered = true;
  }
  return true;
}

void ReportDamage(DamagePtr, RegionPtr, void* closure) {
  auto* window = static_cast<WindowPtr>(closure);
  if (CompScreenRec* cs = compScreenKey.Get(window->drawable.pScreen)) cs->damaged = true;
  if (CompWindowRec* cw = CompWindowOf(window)) cw->damaged = true;
}

void DestroyDamage(DamagePtr, void* closure) {
  if (CompWindowRec* cw = CompWindowOf(static_cast<WindowPtr>(closure))) cw->damage = nullptr;
}

// Whether the window has a border to paint: input-only windows have no
// pixels.
bool HasBorderToPaint(WindowPtr window) {
  return window->drawable.type != UNDRAWABLE_WINDOW &&
         (window->borderWidth || (window->optional && window->optional->clipShape));
}

// Repaints a window's border once its new pixmap is in place. Requests may
// have changed the window since this was queued: it is painted as it is
// now, within its border clip as the clip computation left it, and a window
// destroyed meanwhile is not found.
bool RepaintBorder(ClientPtr, void* closure) {
  const auto id = static_cast<XID>(reinterpret_cast<uintptr_t>(closure));
  auto* window = static_cast<WindowPtr>(LookupIDByType(id, RT_WINDOW));
  if (!window || !window->viewable || !HasBorderToPaint(window)) return true;
  Region border;
  miRegionInit(&border, nullptr, 1);
  miSubtract(&border, &window->borderClip, &window->winSize);
  window->drawable.pScreen->PaintWindowBorder(window, &border, PW_BORDER);
  miRegionUninit(&border);
  return true;
}

struct SetPixmapWalk {
  WindowPtr start;
  PixmapPtr pixmap;
};

int SetPixmapVisit(WindowPtr window, void* data) {
  auto* walk = static_cast<SetPixmapWalk*>(data);
  if (window != walk->start && window->redirectDraw) return WT_DONTWALKCHILDREN;
  window->drawable.pScreen->SetWindowPixmap(window, walk->pixmap);
  SetWinSize(window);
  SetBorderSize(window);
  if (HasBorderToPaint(window))
    QueueWorkProc(RepaintBorder, serverClient, reinterpret_cast<void*>(static_cast<uintptr_t>(window->drawable.id)));
  return WT_WALKCHILDREN;
}

// The window's format for Render, or null.
PictFormatPtr WindowFormat(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  const VisualID vid = wVisual(window);
  for (int i = 0; i < screen->numVisuals; i++)
    if (screen->visuals[i].vid == vid) return PictureMatchVisual(screen, window->drawable.depth, &screen->visuals[i]);
  return nullptr;
}

// Copies what changed in one automatically redirected window into its
// parent, within what the window shows on screen.
void UpdateOne(WindowPtr window, CompWindowRec* cw) {
  WindowPtr parent = window->parent;
  PixmapPtr pixmap = cw->pixmap;
  const int dx = pixmap->screen_x - parent->drawable.x;
  const int dy = pixmap->screen_y - parent->drawable.y;
  PictFormatPtr srcFormat = WindowFormat(window);
  PictFormatPtr dstFormat = WindowFormat(parent);
  if (srcFormat && dstFormat && FitsInt16(dx) && FitsInt16(dy)) {
    int error = Success;
    PicturePtr src = CreatePicture(0, &pixmap->drawable, srcFormat, 0, nullptr, serverClient, &error);
    const XID mode = IncludeInferiors;
    PicturePtr dst = CreatePicture(0, &parent->drawable, dstFormat, CPSubwindowMode, &mode, serverClient, &error);
    if (src && dst) {
      Region clip;
      miRegionInit(&clip, nullptr, 1);
      miRegionCopy(&clip, DamageRegion(cw->damage));
      miTranslateRegion(&clip, window->drawable.x, window->drawable.y);
      miIntersect(&clip, &clip, &cw->borderClip);
      miTranslateRegion(&clip, -parent->drawable.x, -parent->drawable.y);
      if (SetPictureClipRegion(dst, 0, 0, &clip) == Success)
        CompositePicture(PictOpSrc, src, nullptr, dst, 0, 0, 0, 0, static_cast<int16_t>(dx), static_cast<int16_t>(dy),
                         pixmap->drawable.width, pixmap->drawable.height);
      miRegionUninit(&clip);
    }
    if (src) FreePicture(src, 0);
    if (dst) FreePicture(dst, 0);
  }
  DamageEmpty(cw->damage);
  cw->damaged = false;
}

}  // namespace

// ---- Redirecting windows --------------------------------------------------------

int compRedirectWindow(ClientPtr client, WindowPtr window, uint8_t update) {
  // The root has no parent to take contents from or to show them in.
  if (!window->parent) return BadMatch;
  const bool wasMapped = window->mapped;
  CompWindowRec* cw = CompWindowOf(window);
  if (cw && Manual(update))
    for (CompClientRec* rec = cw->clients; rec; rec = rec->next)
      if (Manual(rec->update)) return BadAccess;
  auto* rec = static_cast<CompClientRec*>(Xcalloc(sizeof(CompClientRec)));
  if (!rec) return BadAlloc;
  rec->id = FakeClientID(client->index);
  rec->update = update;
  if (!cw) {
    cw = static_cast<CompWindowRec*>(Xcalloc(sizeof(CompWindowRec)));
    if (!cw) {
      Xfree(rec);
      return BadAlloc;
    }
    ScreenPtr screen = window->drawable.pScreen;
    cw->damage = DamageCreate(ReportDamage, DestroyDamage, DamageReportNonEmpty, false, screen, window);
    if (!cw->damage) {
      Xfree(cw);
      Xfree(rec);
      return BadAlloc;
    }
    if (wasMapped) UnmapWindow(window, false);
    miRegionInit(&cw->borderClip, nullptr, 1);
    cw->oldX = cw->oldY = kNoOrigin;
    compWindowKey.Set(window, cw);
  }
  rec->next = cw->clients;
  cw->clients = rec;
  if (!AddResource(rec->id, CompositeClientWindowType, window)) {
    // Its delete procedure has taken the redirection back.
    if (wasMapped && !window->mapped) MapQuietly(window, client);
    return BadAlloc;
  }
  if (Manual(update)) {
    if (cw->damageRegistered) {
      DamageUnregister(&window->drawable, cw->damage);
      cw->damageRegistered = false;
    }
    cw->update = 1;
  }
  bool made = compCheckRedirect(window);
  if (wasMapped && !window->mapped) MapQuietly(window, client);
  // Mapping again made the pixmap, unless the screen could not.
  if (window->realized && window->drawable.type != UNDRAWABLE_WINDOW && !window->redirectDraw) made = false;
  if (made) return Success;
  // A window whose pixmap cannot be made stays as it was: unredirected.
  FreeResource(rec->id, RT_NONE);
  return BadAlloc;
}

namespace {

// The redirection of this client with this update value in the list.
CompClientRec* FindRedirection(CompClientRec* list, ClientPtr client, uint8_t update) {
  for (CompClientRec* rec = list; rec; rec = rec->next)
    if (rec->update == update && OwnedBy(rec, client)) return rec;
  return nullptr;
}

// Unlinks the record with this ID; null when there is none.
CompClientRec* Unlink(CompClientRec** list, XID id) {
  for (CompClientRec** p = list; *p; p = &(*p)->next) {
    if ((*p)->id != id) continue;
    CompClientRec* rec = *p;
    *p = rec->next;
    return rec;
  }
  return nullptr;
}

}  // namespace

int compUnredirectWindow(ClientPtr client, WindowPtr window, uint8_t update) {
  CompWindowRec* cw = CompWindowOf(window);
  CompClientRec* rec = cw ? FindRedirection(cw->clients, client, update) : nullptr;
  if (!rec) return BadValue;
  FreeResource(rec->id, RT_NONE);
  return Success;
}

void compFreeClientWindow(WindowPtr window, XID id) {
  const bool wasMapped = window->mapped;
  CompWindowRec* cw = CompWindowOf(window);
  if (!cw) return;
  if (CompClientRec* rec = Unlink(&cw->clients, id)) {
    if (Manual(rec->update)) cw->update = 0;
    Xfree(rec);
  }
  if (!cw->clients) {
    if (wasMapped) UnmapWindow(window, false);
    if (window->redirectDraw) compFreePixmap(window);
    if (cw->damage) DamageDestroy(cw->damage);
    miRegionUninit(&cw->borderClip);
    compWindowKey.Set(window, nullptr);
    Xfree(cw);
  } else if (cw->update == 0 && !cw->damageRegistered && window->redirectDraw) {
    DamageRegister(&window->drawable, cw->damage);
    cw->damageRegistered = true;
    DamageDamageRegion(&window->drawable, &window->borderSize);
  }
  if (wasMapped && !window->mapped) MapQuietly(window, OwnerOf(id));
}

int compRedirectSubwindows(ClientPtr client, WindowPtr window, uint8_t update) {
  CompSubwindowsRec* csw = CompSubwindowsOf(window);
  if (csw && Manual(update))
    for (CompClientRec* rec = csw->clients; rec; rec = rec->next)
      if (Manual(rec->update)) return BadAccess;
  auto* rec = static_cast<CompClientRec*>(Xcalloc(sizeof(CompClientRec)));
  if (!rec) return BadAlloc;
  rec->id = FakeClientID(client->index);
  rec->update = update;
  if (!csw) {
    csw = static_cast<CompSubwindowsRec*>(Xcalloc(sizeof(CompSubwindowsRec)));
    if (!csw) {
      Xfree(rec);
      return BadAlloc;
    }
    compSubwindowsKey.Set(window, csw);
  }
  for (WindowPtr child = window->lastChild; child; child = child->prevSib) {
    const int error = compRedirectWindow(client, child, update);
    if (error == Success) continue;
    for (WindowPtr done = child->nextSib; done; done = done->nextSib) compUnredirectWindow(client, done, update);
    if (!csw->clients) {
      compSubwindowsKey.Set(window, nullptr);
      Xfree(csw);
    }
    Xfree(rec);
    return error;
  }
  rec->next = csw->clients;
  csw->clients = rec;
  if (!AddResource(rec->id, CompositeClientSubwindowsType, window)) return BadAlloc;
  if (Manual(update)) {
    csw->update = 1;
    DamageExtSetCritical(client, true);
  }
  return Success;
}

int compUnredirectSubwindows(ClientPtr client, WindowPtr window, uint8_t update) {
  CompSubwindowsRec* csw = CompSubwindowsOf(window);
  CompClientRec* rec = csw ? FindRedirection(csw->clients, client, update) : nullptr;
  if (!rec) return BadValue;
  FreeResource(rec->id, RT_NONE);
  return Success;
}

void compFreeClientSubwindows(WindowPtr window, XID id) {
  CompSubwindowsRec* csw = CompSubwindowsOf(window);
  if (!csw) return;
  CompClientRec* rec = Unlink(&csw->clients, id);
  if (!rec) return;
  ClientPtr owner = OwnerOf(id);
  if (Manual(rec->update)) {
    DamageExtSetCritical(owner, false);
    csw->update = 0;
    if (window->mapped) window->drawable.pScreen->ClearToBackground(window, 0, 0, 0, 0, true);
  }
  for (WindowPtr child = window->lastChild; child; child = child->prevSib)
    compUnredirectWindow(owner, child, rec->update);
  Xfree(rec);
  if (!csw->clients) {
    compSubwindowsKey.Set(window, nullptr);
    Xfree(csw);
  }
}

int compRedirectOneSubwindow(WindowPtr parent, WindowPtr window) {
  CompSubwindowsRec* csw = CompSubwindowsOf(parent);
  if (!csw) return Success;
  for (CompClientRec* rec = csw->clients; rec; rec = rec->next) {
    const int error = compRedirectWindow(OwnerOf(rec->id), window, rec->update);
    if (error != Success) return error;
  }
  return Success;
}

int compUnredirectOneSubwindow(WindowPtr parent, WindowPtr window) {
  CompSubwindowsRec* csw = CompSubwindowsOf(parent);
  if (!csw) return Success;
  for (CompClientRec* rec = csw->clients; rec; rec = rec->next) {
    const int error = compUnredirectWindow(OwnerOf(rec->id), window, rec->update);
    if (error != Success) return error;
  }
  return Success;
}

// ---- Pixmaps ------------------------------------------------------------------------

bool compCheckRedirect(WindowPtr window) {
  const bool should = window->realized && window->drawable.type != UNDRAWABLE_WINDOW && CompWindowOf(window);
  if (should == static_cast<bool>(window->redirectDraw)) return true;
  if (should) return AllocPixmap(window);
  compFreePixmap(window);
  return true;
}

void compFreePixmap(WindowPtr window) {
  CompWindowRec* cw = CompWindowOf(window);
  ScreenPtr screen = window->drawable.pScreen;
  if (cw->damageRegistered) {
    DamageUnregister(&window->drawable, cw->damage);
    cw->damageRegistered = false;
    DamageEmpty(cw->damage);
  }
  miRegionCopy(&window->borderClip, &cw->borderClip);
  PixmapPtr contents = cw->pixmap;
  window->redirectDraw = 0;
  compSetPixmap(window, screen->GetWindowPixmap(window->parent));
  cw->pixmap = nullptr;
  if (contents) screen->DestroyPixmap(contents);
}

bool compReallocPixmap(WindowPtr window, int x, int y, unsigned width, unsigned height, int bw) {
  CompWindowRec* cw = CompWindowOf(window);
  PixmapPtr old = cw->pixmap;
  cw->oldX = old->screen_x;
  cw->oldY = old->screen_y;
  // Every term fits in an int: 16-bit sizes, positions and border widths.
  const int px = x - bw;
  const int py = y - bw;
  const int pw = static_cast<int>(width) + 2 * bw;
  const int ph = static_cast<int>(height) + 2 * bw;
  if (!FitsInt16(px) || !FitsInt16(py)) return false;
  if (pw == old->drawable.width && ph == old->drawable.height) {
    cw->oldPixmap = nullptr;
  } else {
    PixmapPtr contents = NewContents(window, px, py, pw, ph);
    if (!contents) return false;
    cw->oldPixmap = old;
    cw->pixmap = contents;
    compSetPixmap(window, contents);
  }
  compSetPixmapOrigin(cw, px, py);
  return true;
}

void compSetPixmapOrigin(CompWindowRec* cw, int x, int y) {
  cw->pixmap->screen_x = static_cast<int16_t>(x);
  cw->pixmap->screen_y = static_cast<int16_t>(y);
}

void compSetPixmap(WindowPtr window, PixmapPtr pixmap) {
  SetPixmapWalk walk{window, pixmap};
  TraverseTree(window, SetPixmapVisit, &walk);
}

PixmapPtr compContentsPixmap(WindowPtr window) {
  for (WindowPtr w = window; w; w = w->parent) {
    CompWindowRec* cw = CompWindowOf(w);
    if (w->redirectDraw && cw && cw->pixmap) return cw->pixmap;
  }
  ScreenPtr screen = window->drawable.pScreen;
  return screen->GetScreenPixmap ? screen->GetScreenPixmap(screen) : nullptr;
}

// ---- Border clips ---------------------------------------------------------------------

void compSetRedirectBorderClip(WindowPtr window, RegionPtr region) {
  CompWindowRec* cw = CompWindowOf(window);
  if (!cw) return;
  miTranslateRegion(&cw->borderClip, window->drawable.x - cw->borderClipX, window->drawable.y - cw->borderClipY);
  Region fresh;
  miRegionInit(&fresh, nullptr, 1);
  miSubtract(&fresh, region, &cw->borderClip);
  DamageDamageRegion(&window->drawable, &fresh);
  miRegionUninit(&fresh);
  miRegionCopy(&cw->borderClip, region);
  cw->borderClipX = window->drawable.x;
  cw->borderClipY = window->drawable.y;
}

RegionPtr compGetRedirectBorderClip(WindowPtr window) {
  CompWindowRec* cw = CompWindowOf(window);
  return cw ? &cw->borderClip : nullptr;
}

// ---- Updates ----------------------------------------------------------------------

void compWindowUpdate(WindowPtr root) {
  // Bottom-up without recursion: every child, from the bottom of the
  // stacking order to the top, before its parent, so however deep clients
  // nest their windows the walk needs no stack.
  WindowPtr window = root;
  while (window->lastChild) window = window->lastChild;
  for (;;) {
    CompWindowRec* cw = CompWindowOf(window);
    if (window->redirectDraw && cw && cw->damaged && cw->damage) UpdateOne(window, cw);
    if (window == root) return;
    if (window->prevSib) {
      window = window->prevSib;
      while (window->lastChild) window = window->lastChild;
    } else {
      window = window->parent;
    }
  }
}
