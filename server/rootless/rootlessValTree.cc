// Clip computation on a rootless screen. Every top-level window is a frame
// of its own, composited by the platform beside other applications'
// windows: top-level windows clip neither one another nor against the root,
// and a change to one never touches another's clips. Below the top level
// the machine-independent validation does the work, with the root enlarged
// for the call so that nothing is clipped to the screen.
#include <vector>

#include "mi/miwindow.h"
#include "windows/tree/configure.h"
#include "rootless/rootlessCommon.h"

namespace {

// The marking procedure the window code uses on the screen.
MarkWindowProcPtr MarkProcOf(ScreenPtr screen) { return screen->MarkWindow ? screen->MarkWindow : miMarkWindow; }

// Marks a viewable window, its geometry brought up to date first where it
// was broken, and goes on into its children; passes over the others.
int MarkViewable(WindowPtr w, void* mark) {
  if (!w->viewable) return WT_DONTWALKCHILDREN;
  if (miRegionBroken(&w->winSize)) SetWinSize(w);
  if (miRegionBroken(&w->borderSize)) SetBorderSize(w);
  (*static_cast<MarkWindowProcPtr*>(mark))(w);
  return WT_WALKCHILDREN;
}

}  // namespace

int RootlessShapedWindowIn(ScreenPtr screen, RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y) {
  return miShapedWindowIn(screen, universe, bounding, rect, x, y);
}

// The universe of a top-level window is its own border region within the
// pixels it draws into; from there on its subtree is computed exactly as
// any other.
void RootlessComputeClips(WindowPtr window, ScreenPtr screen, RegionPtr universe, VTKind kind, RegionPtr exposed) {
  miComputeClips(window, screen, universe, kind, exposed);
}

int RootlessMiValidateTree(WindowPtr root, WindowPtr child, VTKind kind) {
  ScreenPtr screen = root->drawable.pScreen;
  Region childClip, scratch;
  miRegionInit(&childClip, nullptr, 1);
  miRegionInit(&scratch, nullptr, 1);

  // A clip list lost to a failed allocation: every clip is rebuilt.
  if (miRegionBroken(&root->clipList) && !miRegionBroken(&root->borderClip)) {
    miRegionUninit(&root->clipList);
    miRegionInit(&root->clipList, nullptr, 1);
    kind = VTBroken;
  }

  std::vector<WindowPtr> visit;
  miChildrenToValidate(root, child, &visit);
  for (WindowPtr c : visit) {
    if (c->viewable) {
      if (c->valdata) {
        // No clip of the tree reaches past the pixels the window draws
        // into: whatever is drawn or painted through it stays in them.
        const Box bounds = RootlessDrawingBounds(c);
        miRegionReset(&scratch, &bounds);
        miIntersect(&childClip, &c->borderSize, &scratch);
        RootlessComputeClips(c, screen, &childClip, kind, &scratch);
      } else if (c->visibility == VisibilityNotViewable) {
        miObscureSubtree(c);
      }
    } else if (c->valdata) {
      miEmptyUnmappedChild(c);
    }
  }
  miRegionUninit(&childClip);
  miRegionUninit(&scratch);

  // The root is never shown, so never exposed; the exposure pass still
  // expects its record.
  if (!root->valdata || root->valdata == UnmapValData) {
    root->valdata = nullptr;
    MarkProcOf(screen)(root);
  }
  ValidateRecord* rec = ValidateRecordOf(root);
  miRegionInit(&rec->after.exposed, nullptr, 1);
  miRegionInit(&rec->after.borderExposed, nullptr, 1);
  return 1;
}

int RootlessValidateTree(WindowPtr parent, WindowPtr child, VTKind kind) {
  if (!parent->parent) return RootlessMiValidateTree(parent, child, kind);
  ScreenPtr screen = parent->drawable.pScreen;
  HugeRoot huge(parent);
  Unwrapped below(RootlessScreen(screen)->ValidateTree);
  return screen->ValidateTree(parent, child, kind);
}

bool RootlessMarkOverlappedWindows(WindowPtr window, WindowPtr first, WindowPtr* layerWindow) {
  if (!window->parent) return false;  // the root: nothing lies under it
  ScreenPtr screen = window->drawable.pScreen;
  HugeRoot huge(window);
  if (window->parent->parent) {
    Unwrapped below(RootlessScreen(screen)->MarkOverlappedWindows);
    return screen->MarkOverlappedWindows(window, first, layerWindow);
  }
  // A top-level window: its siblings are other frames, never marked.
  if (layerWindow) *layerWindow = window;
  if (window != first) return false;
  MarkWindowProcPtr mark = MarkProcOf(screen);
  TraverseTree(window, MarkViewable, &mark);
  mark(window->parent);
  return true;
}
