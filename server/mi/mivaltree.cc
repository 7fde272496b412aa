// Clip-list validation: after a change of the tree, the clip lists, border
// clips, visibility and newly exposed areas of the marked windows.
//
// The subtree computation walks the tree with an explicit stack rather than
// by recursion: a client can nest windows as deep as it likes, and the
// server's own stack must not depend on that.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "mi/miwindow.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/tree/childindex.h"
#include "windows/tree/window.h"

namespace {


SetRedirectBorderClipProcPtr gSetRedirectBorderClip = nullptr;
GetRedirectBorderClipProcPtr gGetRedirectBorderClip = nullptr;

bool HasBorder(const WindowRecord* w) {
  return w->borderWidth != 0 || (w->optional && w->optional->clipShape);
}

bool HasParentRelativeBorder(const WindowRecord* w) {
  return HasBorder(w) && !w->borderIsPixel && w->backgroundState == BackgroundParentRelative;
}

RegionPtr BoundingShapeOf(const WindowRecord* w) { return w->optional ? w->optional->boundingShape : nullptr; }

bool SelectsVisibility(const WindowRecord* w) {
  return (wAllEventMasks(w) & VisibilityChangeMask) != 0;
}

void ClipNotifyOf(WindowPtr w, int dx, int dy) {
  ScreenPtr screen = w->drawable.pScreen;
  if (screen->ClipNotify) screen->ClipNotify(w, dx, dy);
}

// A window marked with a real record (not the unmap marker).
bool HasRecord(const WindowRecord* w) { return w->valdata && w->valdata != UnmapValData; }

// The border box in 32 bits: the left and top edges are clamped at the
// plane's lower limit rather than wrapping when the border reaches past it.
Box BorderBox(const WindowRecord* w) {
  const int32_t bw = w->borderWidth;
  const int32_t x1 = std::max<int32_t>(int32_t{w->drawable.x} - bw, INT16_MIN);
  const int32_t y1 = std::max<int32_t>(int32_t{w->drawable.y} - bw, INT16_MIN);
  const int32_t x2 = std::min<int32_t>(int32_t{w->drawable.x} + w->drawable.width + bw, INT16_MAX);
  const int32_t y2 = std::min<int32_t>(int32_t{w->drawable.y} + w->drawable.height + bw, INT16_MAX);
  return Box{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

// Whether the first child lies above-left of the last: boxes are then
// appended top to bottom, which mostly keeps a region valid while building.
bool ForwardOrder(const WindowRecord* parent) {
  const WindowRecord* first = parent->firstChild;
  const WindowRecord* last = parent->lastChild;
  return first->drawable.y < last->drawable.y ||
         (first->drawable.y == last->drawable.y && first->drawable.x < last->drawable.x);
}

}  // namespace

void miObscureSubtree(WindowPtr top) {
  WindowPtr w = top;
  while (w) {
    if (w->viewable) {
      if (w->visibility != VisibilityFullyObscured) {
        w->visibility = VisibilityFullyObscured;
        if (SelectsVisibility(w)) SendVisibilityNotify(w);
      }
      if (w->firstChild) {
        w = w->firstChild;
        continue;
      }
    }
    while (w != top && !w->nextSib) w = w->parent;
    if (w == top) break;
    w = w->nextSib;
  }
}

namespace {

// The fast path of a move that leaves the moved subtree's visibility
// Unobscured or FullyObscured: its clips are translated, not recomputed.
void TranslateSubtreeClips(WindowPtr top, int dx, int dy) {
  WindowPtr w = top;
  while (w) {
    if (w->viewable) {
      if (w->visibility != VisibilityFullyObscured) {
        miTranslateRegion(&w->borderClip, dx, dy);
        miTranslateRegion(&w->clipList, dx, dy);
        w->drawable.serialNumber = NextSerialNumber();
        ClipNotifyOf(w, dx, dy);
      }
      if (HasRecord(w)) {
        ValidateRecord* rec = ValidateRecordOf(w);
        miRegionInit(&rec->after.borderExposed, nullptr, 1);
        if (HasParentRelativeBorder(w)) miSubtract(&rec->after.borderExposed, &w->borderClip, &w->winSize);
        miRegionInit(&rec->after.exposed, nullptr, 1);
      }
      if (w->firstChild) {
        w = w->firstChild;
        continue;
      }
    }
    while (w != top && !w->nextSib) w = w->parent;
    if (w == top) break;
    w = w->nextSib;
  }
}

// One window of the subtree being computed. The universe is the region the
// window may occupy; the frame owns it.
struct ClipFrame {
  WindowPtr window;
  RegionPtr universe;
  int dx, dy;
  unsigned oldVis;
  bool overlap;
  bool hasChildUnion;
  Region childUnion;
  WindowPtr nextChild;  // the next child to consider
};

struct FrameStack {
  ClipFrame* frames = nullptr;
  int count = 0;
  int capacity = 0;
  ~FrameStack() { Xfree(frames); }
  ClipFrame& Push() {
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      frames = static_cast<ClipFrame*>(XNFrealloc(frames, static_cast<long>(capacity) * sizeof(ClipFrame)));
    }
    return frames[count++];
  }
  ClipFrame& Top() { return frames[count - 1]; }
};

// Steps before the children: visibility, redirection, old clips, border.
// False when the move fast path has finished the whole subtree.
bool ComputeClipsBefore(ClipFrame& f, ScreenPtr screen, VTKind kind, RegionPtr scratch) {
  WindowPtr w = f.window;
  const Box box = BorderBox(w);

  unsigned newVis;
  switch (miRectIn(f.universe, &box)) {
    case rgnIN:
      newVis = VisibilityUnobscured;
      break;
    case rgnPART:
      newVis = VisibilityPartiallyObscured;
      if (RegionPtr shape = BoundingShapeOf(w)) {
        Box b = box;
        switch (miShapedWindowIn(screen, f.universe, shape, &b, w->drawable.x, w->drawable.y)) {
          case rgnIN:
            newVis = VisibilityUnobscured;
            break;
          case rgnOUT:
            newVis = VisibilityFullyObscured;
            break;
          default:
            break;
        }
      }
      break;
    default:
      newVis = VisibilityFullyObscured;
      break;
  }
  f.oldVis = w->visibility;
  w->visibility = newVis;
  if (f.oldVis != newVis && SelectsVisibility(w)) SendVisibilityNotify(w);

  if (w->redirectDraw) {
    if (gSetRedirectBorderClip) gSetRedirectBorderClip(w, f.universe);
    miRegionCopy(f.universe, &w->borderSize);
  }

  ValidateRecord* rec = ValidateRecordOf(w);
  f.dx = w->drawable.x - rec->before.oldAbsCorner.x;
  f.dy = w->drawable.y - rec->before.oldAbsCorner.y;

  switch (kind) {
    case VTStack:
    case VTUnmap:
    case VTMap:
      break;
    case VTMove:
      if (f.oldVis == newVis && (newVis == VisibilityUnobscured || newVis == VisibilityFullyObscured)) {
        TranslateSubtreeClips(w, f.dx, f.dy);
        return false;
      }
      [[fallthrough]];
    default:
      if (f.dx || f.dy) {
        miTranslateRegion(&w->borderClip, f.dx, f.dy);
        miTranslateRegion(&w->clipList, f.dx, f.dy);
      }
      break;
    case VTBroken:
      miRegionEmpty(&w->borderClip);
      miRegionEmpty(&w->clipList);
      break;
  }

  RegionPtr borderVisible = rec->before.borderVisible;
  miRegionInit(&rec->after.exposed, nullptr, 1);
  miRegionInit(&rec->after.borderExposed, nullptr, 1);

  if (HasBorder(w)) {
    if (borderVisible) {
      miSubtract(scratch, f.universe, borderVisible);
      miRegionDestroy(borderVisible);
    } else {
      miSubtract(scratch, f.universe, &w->borderClip);
    }
    if (HasParentRelativeBorder(w) && (f.dx || f.dy))
      miSubtract(&rec->after.borderExposed, f.universe, &w->winSize);
    else
      miSubtract(&rec->after.borderExposed, scratch, &w->winSize);
    miRegionCopy(&w->borderClip, f.universe);
    miIntersect(f.universe, f.universe, &w->winSize);
  } else {
    miRegionCopy(&w->borderClip, f.universe);
    if (borderVisible) miRegionDestroy(borderVisible);
  }

  f.overlap = true;
  f.hasChildUnion = false;
  f.nextChild = nullptr;
  if (w->firstChild && w->mapped) {
    miRegionInit(&f.childUnion, nullptr, 1);
    f.hasChildUnion = true;
    if (ForwardOrder(w)) {
      for (WindowPtr c = w->firstChild; c; c = c->nextSib)
        if (c->viewable) miRegionAppend(&f.childUnion, &c->borderSize);
    } else {
      for (WindowPtr c = w->lastChild; c; c = c->prevSib)
        if (c->viewable) miRegionAppend(&f.childUnion, &c->borderSize);
    }
    bool overlap = false;
    miRegionValidate(&f.childUnion, &overlap);
    f.overlap = overlap;
    f.nextChild = w->firstChild;
  }
  return true;
}

// Steps after the children: the exposed inside and the new clip list.
void ComputeClipsAfter(ClipFrame& f) {
  WindowPtr w = f.window;
  if (f.hasChildUnion) {
    if (!f.overlap) miSubtract(f.universe, f.universe, &f.childUnion);
    miRegionUninit(&f.childUnion);
  }
  ValidateRecord* rec = ValidateRecordOf(w);
  if (f.oldVis == VisibilityFullyObscured || f.oldVis == VisibilityNotViewable) {
    miRegionCopy(&rec->after.exposed, f.universe);
  } else if (w->visibility != VisibilityFullyObscured && w->visibility != VisibilityNotViewable) {
    miSubtract(&rec->after.exposed, f.universe, &w->clipList);
  }
  // No window has backing storage here: nothing is saved of the area
  // leaving the clip list.
  if (f.universe == &miBrokenRegion)
    miRegionBreak(&w->clipList);  // no memory for the universe: a later validation repairs it
  else
    std::swap(w->clipList, *f.universe);
  w->drawable.serialNumber = NextSerialNumber();
  ClipNotifyOf(w, f.dx, f.dy);
}

}  // namespace

void miComputeClips(WindowPtr window, ScreenPtr screen, RegionPtr universe, VTKind kind, RegionPtr scratch) {
  FrameStack stack;
  {
    ClipFrame& f = stack.Push();
    f.window = window;
    f.universe = universe;
    if (!ComputeClipsBefore(f, screen, kind, scratch)) return;
  }
  while (stack.count > 0) {
    // Frames are reached by index: pushing may move the array.
    const int fi = stack.count - 1;
    bool descended = false;
    while (WindowPtr c = stack.frames[fi].nextChild) {
      ClipFrame& f = stack.frames[fi];
      f.nextChild = c->nextSib;
      if (!c->viewable) continue;
      if (c->valdata) {
        RegionPtr childUniverse = miRegionCreate(nullptr, 1);
        miIntersect(childUniverse, f.universe, &c->borderSize);
        if (f.overlap) miSubtract(f.universe, f.universe, &c->borderSize);
        ClipFrame& child = stack.Push();
        child.window = c;
        child.universe = childUniverse;
        if (ComputeClipsBefore(child, screen, kind, scratch)) {
          descended = true;
          break;
        }
        miRegionDestroy(childUniverse);
        stack.count--;
        continue;
      }
      if (f.overlap) miSubtract(f.universe, f.universe, &c->borderSize);
    }
    if (descended) continue;
    ClipFrame& done = stack.frames[fi];
    ComputeClipsAfter(done);
    if (fi > 0) miRegionDestroy(done.universe);
    stack.count--;
  }
}

namespace {

// Whether validation finds the children it must visit (and the rows of the
// parent's clip list it must change) directly, rather than by walking every
// child; tests turn it off to compare the two.
bool gIncremental = true;

// The least left edge of the boxes, or the greatest right edge when
// `right`, stopping at the first box that reaches the bound: none passes it.
int LeftmostOrRightmost(const Box* boxes, int n, bool right, int bound) {
  int edge = right ? INT16_MIN : INT16_MAX;
  for (int i = 0; i < n; i++) {
    edge = right ? std::max<int>(edge, boxes[i].x2) : std::min<int>(edge, boxes[i].x1);
    if (right ? edge >= bound : edge <= bound) break;
  }
  return edge;
}

// The bands of a clip list that meet some rows, taken out as a region of
// their own and put back once changed: the clip list of a window with many
// children has as many boxes, which a change to a few of them should not
// copy. The change must stay within the rows; the bands outside them keep
// their boxes, and those at the seams are merged as a region operation
// would have merged them.
class ClipBands {
 public:
  ClipBands(RegionPtr clip, int rowsTop, int rowsBottom) : clip_(clip), before_(clip->extents) {
    const Box* boxes = miRegionRects(clip);
    const int n = miRegionNumRects(clip);
    begin_ = static_cast<int>(
        std::partition_point(boxes, boxes + n, [&](const Box& b) { return b.y2 <= rowsTop; }) - boxes);
    end_ = static_cast<int>(
        std::partition_point(boxes + begin_, boxes + n, [&](const Box& b) { return b.y1 < rowsBottom; }) - boxes);
    const int count = end_ - begin_;
    miRegionInit(&local_, count == 1 ? &boxes[begin_] : nullptr, std::max(count, 1));
    if (count > 1 && miRectAlloc(&local_, count)) {
      std::copy(boxes + begin_, boxes + end_, miRegionBoxes(local_.data));
      local_.data->numRects = count;
      miSetExtents(&local_);
    }
    taken_ = local_.extents;
  }
  ~ClipBands() { miRegionUninit(&local_); }
  ClipBands(const ClipBands&) = delete;
  ClipBands& operator=(const ClipBands&) = delete;

  RegionPtr Local() { return &local_; }

  void Store() {
    if (miRegionBroken(&local_) || !clip_->data || !clip_->data->size) {
      miRegionBreak(clip_);
      return;
    }
    const int n = clip_->data->numRects;
    const int count = miRegionNumRects(&local_);
    const int newCount = miRegionNil(&local_) ? 0 : count;
    const int grow = newCount - (end_ - begin_);
    if (grow > 0 && clip_->data->size < n + grow && !miRectAlloc(clip_, grow)) return;
    Box* boxes = miRegionBoxes(clip_->data);
    std::memmove(boxes + begin_ + newCount, boxes + end_, sizeof(Box) * static_cast<size_t>(n - end_));
    std::copy(miRegionRects(&local_), miRegionRects(&local_) + newCount, boxes + begin_);
    clip_->data->numRects = n + grow;
    MergeBands(begin_ + newCount);
    MergeBands(begin_);
    Settle(newCount);
  }

 private:
  // Merges the band starting at box k into the band above it when they
  // touch and hold the same spans.
  void MergeBands(int k) {
    Box* boxes = miRegionBoxes(clip_->data);
    const int n = clip_->data->numRects;
    if (k <= 0 || k >= n || boxes[k - 1].y2 != boxes[k].y1) return;
    int above = k - 1;
    while (above > 0 && boxes[above - 1].y1 == boxes[k - 1].y1) above--;
    int below = k;
    while (below < n && boxes[below].y1 == boxes[k].y1) below++;
    if (k - above != below - k) return;
    for (int i = 0; i < k - above; i++)
      if (boxes[above + i].x1 != boxes[k + i].x1 || boxes[above + i].x2 != boxes[k + i].x2) return;
    for (int i = above; i < k; i++) boxes[i].y2 = boxes[k].y2;
    std::memmove(boxes + k, boxes + below, sizeof(Box) * static_cast<size_t>(n - below));
    clip_->data->numRects = n - (below - k);
  }

  // The extents and the form of the clip list after the splice.
  void Settle(int newCount) {
    const int n = clip_->data->numRects;
    const Box* boxes = miRegionBoxes(clip_->data);
    if (n <= 1) {
      if (n == 0) {
        miRegionEmpty(clip_);
      } else {
        const Box only = boxes[0];
        miRegionReset(clip_, &only);
      }
      return;
    }
    // The boxes left in place reach the old edges, unless the bands taken
    // out held the only boxes there and the new ones stop short of them:
    // then only a look at the boxes tells (mostly the first few).
    const bool fresh = newCount > 0;
    const Box& put = local_.extents;
    const bool took = end_ > begin_;
    int x1 = fresh ? std::min(before_.x1, put.x1) : before_.x1;
    int x2 = fresh ? std::max(before_.x2, put.x2) : before_.x2;
    if (took && taken_.x1 == before_.x1 && (!fresh || put.x1 > before_.x1))
      x1 = LeftmostOrRightmost(boxes, n, false, before_.x1);
    if (took && taken_.x2 == before_.x2 && (!fresh || put.x2 < before_.x2))
      x2 = LeftmostOrRightmost(boxes, n, true, before_.x2);
    const Box extents{static_cast<int16_t>(x1), boxes[0].y1, static_cast<int16_t>(x2), boxes[n - 1].y2};
    clip_->extents = extents;
  }

  RegionPtr clip_;
  Box before_;  // the clip list's extents before
  Box taken_;   // the extents of the bands taken out
  int begin_ = 0, end_ = 0;
  Region local_;
};

}  // namespace

void miEmptyUnmappedChild(WindowPtr child) {
  miRegionEmpty(&child->clipList);
  ClipNotifyOf(child, 0, 0);
  miRegionEmpty(&child->borderClip);
  if (HasRecord(child)) {
    // Not expected (an unmapped window carries only the marker), but never
    // leak a record.
    ValidateRecord* rec = ValidateRecordOf(child);
    if (rec->before.borderVisible) miRegionDestroy(rec->before.borderVisible);
    Xfree(rec);
  }
  child->valdata = nullptr;
}


void miRegisterRedirectBorderClipProc(SetRedirectBorderClipProcPtr set, GetRedirectBorderClipProcPtr get) {
  gSetRedirectBorderClip = set;
  gGetRedirectBorderClip = get;
}

int miShapedWindowIn(ScreenPtr, RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y) {
  const int n = miRegionNumRects(bounding);
  const Box* boxes = miRegionRects(bounding);
  bool sawIn = false, sawOut = false;
  for (int i = 0; i < n; i++) {
    int x1 = boxes[i].x1 + x, y1 = boxes[i].y1 + y, x2 = boxes[i].x2 + x, y2 = boxes[i].y2 + y;
    // Clip to the border box; an edge pushed past the opposite one meets it.
    if (x1 < rect->x1) x1 = rect->x1;
    if (x1 > rect->x2) x1 = rect->x2;
    if (x2 > rect->x2) x2 = rect->x2;
    if (x2 < rect->x1) x2 = rect->x1;
    if (y1 < rect->y1) y1 = rect->y1;
    if (y1 > rect->y2) y1 = rect->y2;
    if (y2 > rect->y2) y2 = rect->y2;
    if (y2 < rect->y1) y2 = rect->y1;
    const Box piece{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                    static_cast<int16_t>(y2)};
    switch (miRectIn(universe, &piece)) {
      case rgnIN:
        if (sawOut) return rgnPART;
        sawIn = true;
        break;
      case rgnOUT:
        if (sawIn) return rgnPART;
        sawOut = true;
        break;
      default:
        return rgnPART;
    }
  }
  return sawIn ? rgnIN : rgnOUT;
}

int miValidateTree(WindowPtr parent, WindowPtr first, VTKind kind) {
  ScreenPtr screen = parent->drawable.pScreen;
  if (!first) first = parent->firstChild;
  Region totalClip, childClip, scratch;
  miRegionInit(&totalClip, nullptr, 1);
  miRegionInit(&childClip, nullptr, 1);
  miRegionInit(&scratch, nullptr, 1);
  int viewvals = 0;
  bool forward = true;
  std::vector<WindowPtr> visit;  // top first
  miChildrenToValidate(parent, first, &visit);
  // Reads the children to visit in the order that keeps appended boxes
  // mostly sorted.
  auto eachVisited = [&](auto fn) {
    if (forward)
      for (WindowPtr c : visit) fn(c);
    else
      for (auto c = visit.rbegin(); c != visit.rend(); ++c) fn(*c);
  };

  // The parent's clip list changes only in the rows the visited children
  // cover, before or after: a large one is worked on there alone.
  std::optional<ClipBands> bands;
  RegionPtr parentClip = &parent->clipList;
  if (miRegionBroken(&parent->clipList) && !miRegionBroken(&parent->borderClip)) {
    kind = VTBroken;
    miIntersect(&totalClip, &parent->borderClip, &parent->winSize);
    for (WindowPtr c = parent->firstChild; c && c != first; c = c->nextSib)
      if (c->viewable) miSubtract(&totalClip, &totalClip, &c->borderSize);
    for (WindowPtr c : visit)
      if (c->valdata && c->viewable) viewvals++;
    miRegionUninit(&parent->clipList);
    miRegionInit(&parent->clipList, nullptr, 1);
  } else if (first) {
    forward = first->drawable.y < parent->lastChild->drawable.y ||
              (first->drawable.y == parent->lastChild->drawable.y &&
               first->drawable.x < parent->lastChild->drawable.x);
    int rowsTop = INT32_MAX, rowsBottom = INT32_MIN;
    auto cover = [&](const Region* r) {
      if (!miRegionNotEmpty(r)) return;
      rowsTop = std::min<int>(rowsTop, r->extents.y1);
      rowsBottom = std::max<int>(rowsBottom, r->extents.y2);
    };
    eachVisited([&](WindowPtr c) {
      if (!c->valdata) return;
      RegionPtr clip = &c->borderClip;
      if (c->redirectDraw && gGetRedirectBorderClip) {
        if (RegionPtr r = gGetRedirectBorderClip(c)) clip = r;
      }
      miRegionAppend(&totalClip, clip);
      cover(clip);
      if (c->viewable) {
        viewvals++;
        cover(&c->borderSize);
      }
    });
    bool ignored = false;
    miRegionValidate(&totalClip, &ignored);
    if (kind != VTStack && gIncremental && miRegionNumRects(&parent->clipList) > 1 && rowsTop < rowsBottom) {
      bands.emplace(&parent->clipList, rowsTop, rowsBottom);
      parentClip = bands->Local();
    }
  }

  bool overlap = true;
  Region childUnion;
  miRegionInit(&childUnion, nullptr, 1);
  if (kind != VTStack) {
    miUnion(&totalClip, &totalClip, parentClip);
    if (viewvals > 1) {
      eachVisited([&](WindowPtr c) {
        if (c->valdata && c->viewable) miRegionAppend(&childUnion, &c->borderSize);
      });
      bool unionOverlap = false;
      miRegionValidate(&childUnion, &unionOverlap);
      if (unionOverlap)
        miRegionEmpty(&childUnion);
      else
        overlap = false;
    }
  }

  for (WindowPtr c : visit) {
    if (c->viewable) {
      if (c->valdata) {
        miIntersect(&childClip, &totalClip, &c->borderSize);
        miComputeClips(c, screen, &childClip, kind, &scratch);
        if (overlap) miSubtract(&totalClip, &totalClip, &c->borderSize);
      } else if (c->visibility == VisibilityNotViewable) {
        miObscureSubtree(c);
      }
    } else if (c->valdata) {
      miEmptyUnmappedChild(c);
    }
  }

  if (!overlap) miSubtract(&totalClip, &totalClip, &childUnion);
  miRegionUninit(&childUnion);

  if (!HasRecord(parent)) {
    if (parent->valdata == UnmapValData) parent->valdata = nullptr;
    miMarkWindow(parent);
  }
  ValidateRecord* rec = ValidateRecordOf(parent);
  miRegionInit(&rec->after.exposed, nullptr, 1);
  miRegionInit(&rec->after.borderExposed, nullptr, 1);

  if (kind != VTStack) {
    if (kind != VTMap) miSubtract(&rec->after.exposed, &totalClip, parentClip);
    miRegionCopy(parentClip, &totalClip);
    if (bands) bands->Store();
    parent->drawable.serialNumber = NextSerialNumber();
  }

  miRegionUninit(&totalClip);
  miRegionUninit(&childClip);
  miRegionUninit(&scratch);
  ClipNotifyOf(parent, 0, 0);
  return 1;
}

void miChildrenToValidate(WindowPtr parent, WindowPtr first, std::vector<WindowPtr>* out) {
  if (gIncremental && PendingChildren(parent, first, out)) return;
  out->clear();
  for (WindowPtr c = first ? first : parent->firstChild; c; c = c->nextSib)
    if (c->valdata || (c->viewable && c->visibility == VisibilityNotViewable)) out->push_back(c);
}

void miUseIncrementalValidation(bool on) { gIncremental = on; }
