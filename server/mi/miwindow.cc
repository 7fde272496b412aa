// The default window-management procedures of a screen: marking the windows
// a change may affect, moving, resizing with bit and window gravity, border
// and shape changes, clearing, the exposure pass that consumes the marks,
// and the server-provided save-under bookkeeping.
//
// Every walk over a subtree here is a loop over the tree links (or an
// explicit stack), never a recursion over the window depth.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "mi/miwindow.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/tree/childindex.h"
#include "windows/tree/configure.h"
#include "windows/input/inputhooks.h"
#include "windows/tree/window.h"

int numSaveUndersViewable = 0;

namespace {

constexpr int kGravities = StaticGravity + 1;
// The screen's save-under support value when the server itself provides
// save-unders through backing store.
constexpr int kSaveUndersByServer = 0x40;

bool HasBorder(const WindowRecord* w) {
  return w->borderWidth != 0 || (w->optional && w->optional->clipShape);
}

bool HasRecord(const WindowRecord* w) { return w->valdata && w->valdata != UnmapValData; }

bool DoSaveUnders(ScreenPtr screen) { return screen->saveUnderSupport == kSaveUndersByServer; }

// The next window of a pre-order walk below top: into the children when
// `enter`, else to the next sibling, climbing while there is none. Null at
// the end of the subtree.
WindowPtr NextInSubtree(WindowPtr w, WindowPtr top, bool enter) {
  if (enter && w->firstChild) return w->firstChild;
  while (w != top && !w->nextSib) w = w->parent;
  if (w == top) return nullptr;
  return w->nextSib;
}

void RepairGeometry(WindowPtr w) {
  if (miRegionBroken(&w->winSize)) SetWinSize(w);
  if (miRegionBroken(&w->borderSize)) SetBorderSize(w);
}

RegionPtr NewRegion() { return miRegionCreate(nullptr, 1); }

RegionPtr CopyOf(const Region* src) {
  RegionPtr r = NewRegion();
  miRegionCopy(r, src);
  return r;
}

// After a resize: a window of the moved subtree that holds a record gets as
// exposed what it shows that the copied contents (valid) do not cover.
void RecomputeExposures(WindowPtr top, RegionPtr valid) {
  WindowPtr w = top;
  while (w) {
    bool enter = false;
    if (HasRecord(w)) {
      ValidateRecord* rec = ValidateRecordOf(w);
      miSubtract(&rec->after.exposed, &w->clipList, valid);
      miSubtract(&rec->after.borderExposed, &w->borderClip, &w->winSize);
      miSubtract(&rec->after.borderExposed, &rec->after.borderExposed, valid);
      enter = true;
    }
    w = NextInSubtree(w, top, enter);
  }
}

// The part of the configure frame after validation and copying.
void FinishConfigure(WindowPtr layer, WindowPtr first, bool anyMarked, bool dosave, VTKind kind,
                     WindowPtr validateFirst) {
  ScreenPtr screen = layer->drawable.pScreen;
  if (anyMarked) screen->HandleExposures(layer->parent);
  if (dosave && screen->PostChangeSaveUnder) screen->PostChangeSaveUnder(layer, first);
  if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, validateFirst, kind);
}

bool ChangeSaveUnderOf(ScreenPtr screen, WindowPtr layer, WindowPtr first) {
  return DoSaveUnders(screen) && screen->ChangeSaveUnder && screen->ChangeSaveUnder(layer, first);
}

// One parent whose children are being checked for save-unders.
struct SaveUnderFrame {
  WindowPtr parent;
  WindowPtr next;      // next child to examine
  RegionPtr region;    // save-under windows above, as seen by this level
  bool ownsRegion;
};

// The parent's own save-under state once the region of save-under windows
// above it is known; true when it lost the state.
bool SettleSaveUnder(WindowPtr parent, RegionPtr region) {
  if (parent->viewable && (wAllEventMasks(parent) & ExposureMask) && miRegionNotEmpty(&parent->borderSize) &&
      miRectIn(region, miRegionExtents(&parent->borderSize)) != rgnOUT) {
    if (!parent->DIXsaveUnder) {
      parent->DIXsaveUnder = 1;
      ScreenPtr screen = parent->drawable.pScreen;
      if (screen->ChangeWindowAttributes) screen->ChangeWindowAttributes(parent, CWBackingStore);
    }
    return false;
  }
  if (parent->DIXsaveUnder) {
    parent->DIXsaveUnder = 0;
    return true;
  }
  return false;
}

// Walks the parent's children from first down (and their subtrees), giving
// each window that lies under a save-under window above it the server's
// save-under state. A child with children sees a copy of the region, so the
// save-unders of its own children do not reach its siblings.
bool CheckSubSaveUnder(WindowPtr parent, WindowPtr first, RegionPtr region) {
  for (WindowPtr c = parent->firstChild; c && c != first; c = c->nextSib)
    if (c->viewable && c->saveUnder) miUnion(region, region, &c->borderSize);
  bool result = false;
  SaveUnderFrame* stack = nullptr;
  int count = 0, capacity = 0;
  auto push = [&](SaveUnderFrame f) {
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      stack = static_cast<SaveUnderFrame*>(XNFrealloc(stack, static_cast<long>(capacity) * sizeof(SaveUnderFrame)));
    }
    stack[count++] = f;
  };
  push({parent, first, region, false});
  while (count > 0) {
    SaveUnderFrame& f = stack[count - 1];
    WindowPtr c = f.next;
    if (!c) {
      SaveUnderFrame done = f;
      count--;
      result |= SettleSaveUnder(done.parent, done.region);
      if (done.ownsRegion) miRegionDestroy(done.region);
      if (count > 0) {
        SaveUnderFrame& up = stack[count - 1];
        if (done.parent->saveUnder) miUnion(up.region, up.region, &done.parent->borderSize);
      }
      continue;
    }
    f.next = c->nextSib;
    if (!c->viewable) continue;
    if (c->firstChild) {
      RegionPtr copy = CopyOf(f.region);
      push({c, c->firstChild, copy, true});  // f may move: not used after this
      continue;
    }
    result |= SettleSaveUnder(c, f.region);
    if (c->saveUnder) miUnion(f.region, f.region, &c->borderSize);
  }
  Xfree(stack);
  return result;
}

}  // namespace

// ---- Marking --------------------------------------------------------------

void miMarkWindow(WindowPtr window) {
  if (window->valdata) return;
  auto* rec = static_cast<ValidateRecord*>(XNFalloc(sizeof(ValidateRecord)));
  rec->before.oldAbsCorner = DDXPointRec{window->drawable.x, window->drawable.y};
  rec->before.borderVisible = nullptr;
  rec->before.resized = false;
  window->valdata = rec;
  ChildIndexPending(window);
}

namespace {

MarkWindowProcPtr MarkProcOf(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  return screen->MarkWindow ? screen->MarkWindow : miMarkWindow;
}

// Marks the window and its viewable subtree, without overlap tests.
void MarkSubtree(WindowPtr window, MarkWindowProcPtr mark) {
  for (WindowPtr w = window; w;) {
    const bool enter = w->viewable;
    if (w->viewable) {
      RepairGeometry(w);
      mark(w);
    }
    w = NextInSubtree(w, window, enter);
  }
}

// Marks top when it is viewable and its border shares a pixel with the box,
// and so on down through the children of every window marked. True when top
// was marked.
bool MarkOverlapping(WindowPtr top, const Box* box, MarkWindowProcPtr mark) {
  bool anyMarked = false;
  for (WindowPtr w = top; w;) {
    bool enter = false;
    if (w->viewable) {
      RepairGeometry(w);
      if (miRectIn(&w->borderSize, box) != rgnOUT) {
        mark(w);
        anyMarked = true;
        enter = true;
      }
    }
    w = NextInSubtree(w, top, enter);
  }
  return anyMarked;
}

bool BoxesMeet(const Box& a, const Box& b) { return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2; }

}  // namespace

bool miMarkOverlappedWindows(WindowPtr window, WindowPtr first, WindowPtr* layerWindow) {
  MarkWindowProcPtr mark = MarkProcOf(window);
  bool anyMarked = false;
  if (layerWindow) *layerWindow = window;

  if (first == window) {
    MarkSubtree(window, mark);
    anyMarked = true;
    first = first->nextSib;
  }
  const Box* box = miRegionExtents(&window->borderSize);
  if (first && window->parent) {
    // A sibling whose outer box misses the box cannot be marked, nor can
    // anything inside it: only those near the box are looked at.
    std::vector<WindowPtr> near;
    ChildrenMeeting(window->parent, *box, first, nullptr, &near);
    for (WindowPtr w : near) anyMarked |= MarkOverlapping(w, box, mark);
  }
  if (anyMarked && window->parent) mark(window->parent);
  return anyMarked;
}

bool miMarkMappedChildren(WindowPtr const* mapped, int count) {
  if (count == 0) return false;
  MarkWindowProcPtr mark = MarkProcOf(mapped[0]);
  // The border extents of the children mapped so far in the walk (those
  // above the window at hand), and their bounds.
  std::vector<Box> above;
  above.reserve(static_cast<size_t>(count));
  Box bounds{0, 0, 0, 0};
  int next = 0;
  for (WindowPtr w = mapped[0]; w; w = w->nextSib) {
    if (next < count && w == mapped[next]) {
      next++;
      MarkSubtree(w, mark);
      const Box& box = *miRegionExtents(&w->borderSize);
      if (above.empty()) {
        bounds = box;
      } else {
        bounds = Box{std::min(bounds.x1, box.x1), std::min(bounds.y1, box.y1), std::max(bounds.x2, box.x2),
                     std::max(bounds.y2, box.y2)};
      }
      above.push_back(box);
      continue;
    }
    if (!w->viewable) continue;
    RepairGeometry(w);
    // A window clear of every mapped child above it is left alone; one under
    // some of them gets each one's overlap marking, as if they had been
    // mapped one by one.
    if (!BoxesMeet(*miRegionExtents(&w->borderSize), bounds)) continue;
    for (const Box& box : above) MarkOverlapping(w, &box, mark);
  }
  mark(mapped[0]->parent);
  return true;
}

void miMarkUnrealizedWindow(WindowPtr child, WindowPtr window, bool fromConfigure) {
  if (child == window && !fromConfigure) return;
  miRegionEmpty(&child->clipList);
  ScreenPtr screen = child->drawable.pScreen;
  if (screen->ClipNotify) screen->ClipNotify(child, 0, 0);
  miRegionEmpty(&child->borderClip);
}

WindowPtr miGetLayerWindow(WindowPtr window) { return window->firstChild; }

// ---- The exposure pass ------------------------------------------------------

void miHandleValidateExposures(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  // Consumes the window's mark; true when its children may hold marks.
  auto settle = [screen](WindowPtr w) {
    if (w->valdata == UnmapValData) {
      w->valdata = nullptr;
      return false;
    }
    if (!HasRecord(w)) return false;
    ValidateRecord* rec = ValidateRecordOf(w);
    if (miRegionNotEmpty(&rec->after.borderExposed) && screen->PaintWindowBorder)
      screen->PaintWindowBorder(w, &rec->after.borderExposed, PW_BORDER);
    miRegionUninit(&rec->after.borderExposed);
    if (screen->WindowExposures) screen->WindowExposures(w, &rec->after.exposed, nullptr);
    miRegionUninit(&rec->after.exposed);
    Xfree(rec);
    w->valdata = nullptr;
    return true;
  };
  if (!settle(window)) return;
  // The window's marked children in stacking order, each with the part of
  // its subtree the marks reach.
  std::vector<WindowPtr> children;
  miChildrenToValidate(window, nullptr, &children);
  for (WindowPtr top : children)
    for (WindowPtr w = top; w;) w = NextInSubtree(w, top, settle(w));
}

// ---- Moving and resizing ------------------------------------------------------

void miMoveWindow(WindowPtr window, int x, int y, WindowPtr nextSibling, VTKind kind) {
  WindowPtr parent = window->parent;
  if (!parent) return;
  ScreenPtr screen = window->drawable.pScreen;
  const bool wasViewable = window->viewable;
  const DDXPointRec oldpt{window->drawable.x, window->drawable.y};
  RegionPtr oldRegion = nullptr;
  WindowPtr layer = window;
  bool anyMarked = false;
  if (wasViewable) {
    oldRegion = CopyOf(&window->borderClip);
    anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
  }
  const int bw = window->borderWidth;
  window->origin.x = Clamp16(x + bw);
  window->origin.y = Clamp16(y + bw);
  window->drawable.x = Clamp16(parent->drawable.x + x + bw);
  window->drawable.y = Clamp16(parent->drawable.y + y + bw);
  SetWinSize(window);
  SetBorderSize(window);
  if (screen->PositionWindow) screen->PositionWindow(window, window->drawable.x, window->drawable.y);
  WindowPtr first = MoveWindowInStack(window, nextSibling);
  ResizeChildrenWinSize(window, window->drawable.x - oldpt.x, window->drawable.y - oldpt.y, 0, 0);

  if (wasViewable) {
    if (layer == window)
      anyMarked |= screen->MarkOverlappedWindows(window, first, nullptr);
    else
      anyMarked |= screen->MarkOverlappedWindows(window, layer, nullptr);
    const bool dosave = ChangeSaveUnderOf(screen, layer, first);
    if (anyMarked) {
      screen->ValidateTree(layer->parent, nullptr, kind);
      if (screen->CopyWindow) screen->CopyWindow(window, oldpt, oldRegion);
    }
    miRegionDestroy(oldRegion);
    FinishConfigure(layer, first, anyMarked, dosave, kind, nullptr);
  }
  if (window->realized) WindowsRestructured();
}

void miSlideAndSizeWindow(WindowPtr window, int x, int y, unsigned width, unsigned height,
                          WindowPtr nextSibling) {
  WindowPtr parent = window->parent;
  if (!parent) return;
  ScreenPtr screen = window->drawable.pScreen;
  const bool wasViewable = window->viewable;
  const int oldx = window->drawable.x, oldy = window->drawable.y;
  const int oldWidth = window->drawable.width, oldHeight = window->drawable.height;
  const int bw = window->borderWidth;
  const int newx = Clamp16(parent->drawable.x + x + bw);
  const int newy = Clamp16(parent->drawable.y + y + bw);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const unsigned bitGravity = window->bitGravity;

  RegionPtr gravitate[kGravities] = {};
  RegionPtr oldRegion = nullptr, oldWinClip = nullptr, borderVisible = nullptr;
  WindowPtr layer = window;
  bool anyMarked = false;

  if (wasViewable) {
    oldRegion = CopyOf(&window->winSize);
    // Children's visible areas by window gravity: each bucket moves as one.
    for (WindowPtr c = window->firstChild; c;) {
      WindowPtr next = c->nextSib;
      const unsigned g = c->winGravity;
      if (g == UnmapGravity) {
        UnmapWindow(c, true);
        anyMarked = true;
      } else {
        if (!gravitate[g]) gravitate[g] = NewRegion();
        miUnion(gravitate[g], gravitate[g], &c->borderClip);
      }
      c = next;
    }
    anyMarked |= screen->MarkOverlappedWindows(window, window, &layer);
    if (bitGravity != ForgetGravity) oldWinClip = CopyOf(&window->clipList);
    const bool shrunk = h < oldHeight || w < oldWidth;
    const bool moved = oldx != newx || oldy != newy;
    if ((w != oldWidth || h != oldHeight) && HasBorder(window)) {
      borderVisible = NewRegion();
      // A tiled border that moved is repainted whole: nothing of it is kept.
      if (window->borderIsPixel || !moved) {
        if (shrunk || moved)
          miSubtract(borderVisible, &window->borderClip, &window->winSize);
        else
          miRegionCopy(borderVisible, &window->borderClip);
      }
    }
  }

  window->origin.x = Clamp16(x + bw);
  window->origin.y = Clamp16(y + bw);
  window->drawable.width = static_cast<uint16_t>(width);
  window->drawable.height = static_cast<uint16_t>(height);
  window->drawable.x = static_cast<int16_t>(newx);
  window->drawable.y = static_cast<int16_t>(newy);
  SetWinSize(window);
  SetBorderSize(window);
  const int dw = w - oldWidth, dh = h - oldHeight;
  ResizeChildrenWinSize(window, newx - oldx, newy - oldy, dw, dh);
  if (screen->PositionWindow) screen->PositionWindow(window, newx, newy);
  WindowPtr first = MoveWindowInStack(window, nextSibling);

  bool dosave = false;
  if (wasViewable) {
    if (layer == window)
      anyMarked |= screen->MarkOverlappedWindows(window, first, nullptr);
    else
      anyMarked |= screen->MarkOverlappedWindows(window, layer, nullptr);
    if (HasRecord(window)) {
      ValidateRecord* rec = ValidateRecordOf(window);
      rec->before.resized = true;
      rec->before.borderVisible = borderVisible;
    } else {
      miRegionDestroy(borderVisible);
    }
    dosave = ChangeSaveUnderOf(screen, layer, first);
    if (anyMarked) screen->ValidateTree(layer->parent, first, VTOther);
    // Everything is exposed unless a gravity keeps it.
    if (HasRecord(window)) miRegionCopy(&ValidateRecordOf(window)->after.exposed, &window->clipList);
  }

  int nx = newx, ny = newy;
  GravityTranslate(newx, newy, oldx, oldy, dw, dh, bitGravity, &nx, &ny);

  if (wasViewable) {
    if (HasBorder(window)) {
      // Keep only what lands inside: clip each bucket (old coordinates) to
      // the new inside seen from where that bucket's pixels come from.
      int offx = 0, offy = 0;
      for (int g = 0; g < kGravities; g++) {
        if (!gravitate[g]) continue;
        int gx, gy;
        GravityTranslate(newx, newy, oldx, oldy, dw, dh, static_cast<unsigned>(g), &gx, &gy);
        const int tx = oldx - gx, ty = oldy - gy;
        miTranslateRegion(&window->winSize, tx - offx, ty - offy);
        offx = tx;
        offy = ty;
        miIntersect(gravitate[g], gravitate[g], &window->winSize);
      }
      miTranslateRegion(&window->winSize, -offx, -offy);
    }

    if (oldWinClip) {
      // The window's own contents: where bit gravity puts them, within the
      // new clip list, back in old coordinates as the bucket of bitGravity.
      miTranslateRegion(oldWinClip, nx - oldx, ny - oldy);
      miIntersect(oldWinClip, oldWinClip, &window->clipList);
      for (int g = static_cast<int>(bitGravity) + 1; g < kGravities; g++)
        if (gravitate[g]) miSubtract(oldWinClip, oldWinClip, gravitate[g]);
      miTranslateRegion(oldWinClip, oldx - nx, oldy - ny);
      if (gravitate[bitGravity]) {
        miUnion(gravitate[bitGravity], gravitate[bitGravity], oldWinClip);
        miRegionDestroy(oldWinClip);
      } else {
        gravitate[bitGravity] = oldWinClip;
      }
      oldWinClip = nullptr;
    }

    // Copy each bucket once, in increasing gravity, never over pixels an
    // earlier bucket wrote (destClip).
    RegionPtr destClip = nullptr;
    RegionPtr valid = NewRegion();
    for (int g = 0; g < kGravities; g++) {
      RegionPtr bucket = gravitate[g];
      if (!bucket) continue;
      int gx, gy;
      GravityTranslate(newx, newy, oldx, oldy, dw, dh, static_cast<unsigned>(g), &gx, &gy);
      const DDXPointRec oldpt{static_cast<int16_t>(oldx + newx - gx), static_cast<int16_t>(oldy + newy - gy)};
      miIntersect(bucket, bucket, oldRegion);
      if (destClip) {
        miTranslateRegion(destClip, oldpt.x - newx, oldpt.y - newy);
        miSubtract(bucket, bucket, destClip);
        miTranslateRegion(destClip, newx - oldpt.x, newy - oldpt.y);
      }
      // The screen's CopyWindow leaves the bucket at its destination.
      if ((oldpt.x != newx || oldpt.y != newy) && screen->CopyWindow) screen->CopyWindow(window, oldpt, bucket);
      miSubtract(oldRegion, oldRegion, bucket);
      for (WindowPtr c = window->firstChild; c; c = c->nextSib) {
        if (c->winGravity != static_cast<unsigned>(g)) continue;
        miIntersect(valid, &c->borderClip, bucket);
        RecomputeExposures(c, valid);
      }
      if (static_cast<unsigned>(g) == bitGravity && HasRecord(window)) {
        ValidateRecord* rec = ValidateRecordOf(window);
        miSubtract(&rec->after.exposed, &rec->after.exposed, bucket);
      }
      if (destClip) {
        miUnion(destClip, destClip, bucket);
        miRegionDestroy(bucket);
      } else {
        destClip = bucket;
      }
      gravitate[g] = nullptr;
    }
    miRegionDestroy(oldRegion);
    miRegionDestroy(valid);
    miRegionDestroy(destClip);
    FinishConfigure(layer, first, anyMarked, dosave, VTOther, first);
  }
  for (RegionPtr& bucket : gravitate) miRegionDestroy(bucket);
  if (window->realized) WindowsRestructured();
}

// ---- Border and shape -----------------------------------------------------------

void miChangeBorderWidth(WindowPtr window, unsigned width) {
  const unsigned oldWidth = window->borderWidth;
  if (oldWidth == width) return;
  ScreenPtr screen = window->drawable.pScreen;
  const bool hadBorder = HasBorder(window);
  const bool wasViewable = window->viewable;
  WindowPtr layer = window;
  bool anyMarked = false;
  if (wasViewable && width < oldWidth) anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
  window->borderWidth = static_cast<uint16_t>(width);
  SetBorderSize(window);
  if (wasViewable) {
    if (width > oldWidth) {
      anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
      // The part of the old border that stays visible need not be painted.
      if (hadBorder && HasRecord(window)) {
        RegionPtr visible = NewRegion();
        miSubtract(visible, &window->borderClip, &window->winSize);
        ValidateRecordOf(window)->before.borderVisible = visible;
      }
    }
    const bool dosave = ChangeSaveUnderOf(screen, layer, window->nextSib);
    if (anyMarked) screen->ValidateTree(layer->parent, layer, VTOther);
    FinishConfigure(layer, window->nextSib, anyMarked, dosave, VTOther, layer);
  }
  if (window->realized) WindowsRestructured();
}

void miSetShape(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  const bool wasViewable = window->viewable;
  WindowPtr layer = window;
  bool anyMarked = false;
  if (wasViewable) {
    anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
    if (HasRecord(window)) {
      ValidateRecord* rec = ValidateRecordOf(window);
      if (HasBorder(window)) {
        RegionPtr visible = NewRegion();
        miSubtract(visible, &window->borderClip, &window->winSize);
        rec->before.borderVisible = visible;
      }
      rec->before.resized = true;
    }
  }
  SetWinSize(window);
  SetBorderSize(window);
  ResizeChildrenWinSize(window, 0, 0, 0, 0);
  bool dosave = false;
  if (wasViewable) {
    anyMarked |= screen->MarkOverlappedWindows(window, window, nullptr);
    dosave = ChangeSaveUnderOf(screen, layer, layer);
    if (anyMarked) screen->ValidateTree(layer->parent, nullptr, VTOther);
    FinishConfigure(layer, layer, anyMarked, dosave, VTOther, nullptr);
  }
  if (window->realized) WindowsRestructured();
  CheckCursorConfinement(window);
}

// ---- Clearing ---------------------------------------------------------------------

void miClearToBackground(WindowPtr window, int x, int y, int width, int height, bool generateExposures) {
  const Box* clipExtents = miRegionExtents(&window->clipList);
  int64_t x1 = int64_t{window->drawable.x} + x;
  int64_t y1 = int64_t{window->drawable.y} + y;
  const int64_t x2 = width ? x1 + width : int64_t{window->drawable.x} + window->drawable.width;
  const int64_t y2 = height ? y1 + height : int64_t{window->drawable.y} + window->drawable.height;
  const int64_t cx1 = std::max<int64_t>(x1, clipExtents->x1), cy1 = std::max<int64_t>(y1, clipExtents->y1);
  const int64_t cx2 = std::min<int64_t>(x2, clipExtents->x2), cy2 = std::min<int64_t>(y2, clipExtents->y2);
  Box box{0, 0, 0, 0};
  if (cx1 < cx2 && cy1 < cy2)
    box = Box{static_cast<int16_t>(cx1), static_cast<int16_t>(cy1), static_cast<int16_t>(cx2),
              static_cast<int16_t>(cy2)};
  Region region;
  miRegionInit(&region, &box, 1);
  miIntersect(&region, &region, &window->clipList);
  ScreenPtr screen = window->drawable.pScreen;
  if (generateExposures) {
    if (screen->WindowExposures) screen->WindowExposures(window, &region, nullptr);
  } else if (window->backgroundState != BackgroundNone) {
    if (screen->PaintWindowBackground) screen->PaintWindowBackground(window, &region, PW_BACKGROUND);
  }
  miRegionUninit(&region);
}

// ---- Save-unders ------------------------------------------------------------------

bool miChangeSaveUnder(WindowPtr window, WindowPtr first) {
  if (!deltaSaveUndersViewable && !numSaveUndersViewable) return false;
  numSaveUndersViewable += deltaSaveUndersViewable;
  deltaSaveUndersViewable = 0;
  if (!window->parent) return false;
  Region region;
  miRegionInit(&region, nullptr, 1);
  const bool result = CheckSubSaveUnder(window->parent, window->saveUnder ? first : window->nextSib, &region);
  miRegionUninit(&region);
  return result;
}

void miPostChangeSaveUnder(WindowPtr window, WindowPtr first) {
  auto update = [](WindowPtr w) {
    if (w->backStorage && !w->DIXsaveUnder && !w->backingStore) {
      ScreenPtr screen = w->drawable.pScreen;
      if (screen->ChangeWindowAttributes) screen->ChangeWindowAttributes(w, CWBackingStore);
    }
  };
  if (!window->parent) return;
  update(window->parent);
  for (WindowPtr top = first; top; top = top->nextSib)
    for (WindowPtr w = top; w; w = NextInSubtree(w, top, true)) update(w);
}

void miSegregateChildren(WindowPtr window, RegionPtr region, int depth) {
  for (WindowPtr top = window->firstChild; top; top = top->nextSib)
    for (WindowPtr w = top; w; w = NextInSubtree(w, top, true))
      if (w->drawable.depth == depth) miUnion(region, region, &w->borderClip);
}

// MarkShownChildren (windows/tree/window.h): the marking for the children a MapSubwindows made viewable (top first):
// the same as marking each one's overlaps in turn, but in one walk of the
// siblings, so that mapping n children does not cost n walks. A screen that
// replaced the marking procedure gets it called once per child.
bool MarkShownChildren(ScreenPtr screen, WindowPtr const* shown, int count) {
  if (count == 0 || !screen->MarkOverlappedWindows) return false;
  if (screen->MarkOverlappedWindows == miMarkOverlappedWindows) return miMarkMappedChildren(shown, count);
  bool anyMarked = false;
  for (int i = 0; i < count; i++) anyMarked |= screen->MarkOverlappedWindows(shown[i], shown[i], nullptr);
  return anyMarked;
}

// ---- Installation -----------------------------------------------------------------

void miInitWindowProcs(ScreenPtr screen) {
  screen->ValidateTree = miValidateTree;
  screen->PostValidateTree = nullptr;
  screen->WindowExposures = miWindowExposures;
  // A renderer installs its own painters before this runs; a screen
  // without one paints through the GC's fill operations.
  if (!screen->PaintWindowBackground) screen->PaintWindowBackground = miPaintWindow;
  if (!screen->PaintWindowBorder) screen->PaintWindowBorder = miPaintWindow;
  screen->ClearToBackground = miClearToBackground;
  screen->SendGraphicsExpose = miSendGraphicsExpose;
  screen->MarkWindow = miMarkWindow;
  screen->MarkOverlappedWindows = miMarkOverlappedWindows;
  screen->MarkUnrealizedWindow = miMarkUnrealizedWindow;
  screen->ChangeSaveUnder = miChangeSaveUnder;
  screen->PostChangeSaveUnder = miPostChangeSaveUnder;
  screen->MoveWindow = miMoveWindow;
  screen->ResizeWindow = miSlideAndSizeWindow;
  screen->GetLayerWindow = miGetLayerWindow;
  screen->HandleExposures = miHandleValidateExposures;
  screen->SetShape = miSetShape;
  screen->ChangeBorderWidth = miChangeBorderWidth;
}
