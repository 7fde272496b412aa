// The drawing layer's window procedures: clip-list validation, the default
// window-management procedures of a screen (marking, moving, resizing with
// gravity, border and shape changes, clearing) and exposures: painting newly
// visible areas and reporting them as Expose, GraphicsExpose and NoExpose.
//
// A change of the tree follows one frame: mark the windows whose clipping
// may change (MarkOverlappedWindows, MarkWindow), change the geometry,
// ValidateTree on the parent of the marked children, copy what can be kept,
// then HandleExposures on that parent, which paints and reports what became
// visible and releases the marks.
#pragma once

#include <cstdint>
#include <vector>

#include "dix/client.h"
#include "dix/screen.h"
#include "regions/region.h"
#include "windows/tree/window.h"

// ---- The validation record ------------------------------------------------
// Attached at a window's valdata by marking. Before validation it holds what
// the window code knew before the change; validation overwrites it with the
// newly exposed inside and border areas, which the exposure pass consumes.
struct ValidateRecord {
  union {
    struct {
      DDXPointRec oldAbsCorner;  // screen position when marked
      RegionPtr borderVisible;   // part of the old border that stayed visible, or null
      bool resized;
    } before;
    struct {
      Region exposed;        // inside area newly exposed (screen coordinates)
      Region borderExposed;  // border area newly exposed
    } after;
  };
};

inline ValidateRecord* ValidateRecordOf(WindowPtr window) { return static_cast<ValidateRecord*>(window->valdata); }

// More exposed boxes than this are reported (and, for copies, painted) as
// their extents box.
inline constexpr int RECTLIMIT = 25;

// ---- Clip-list validation -------------------------------------------------
// Recomputes clipList, borderClip, visibility and the exposed areas of the
// marked children of parent (from firstChild down; null = the first child)
// and their descendants, and the parent's clip list. Always 1.
int miValidateTree(WindowPtr parent, WindowPtr firstChild, VTKind kind);
// The children of parent from first (null: the top) down that the next
// validation visits, top first: those marked and those made viewable and not
// yet validated. Found without walking the others when the parent keeps an
// index of its children.
void miChildrenToValidate(WindowPtr parent, WindowPtr first, std::vector<WindowPtr>* out);
// Tests compare the validation that finds its children and rows directly
// (on, the default) with the one that walks every child.
void miUseIncrementalValidation(bool on);
// The validation's work on each child it visits, for a screen that gives
// its children other universes than what is left of the parent's clip:
// computes the clips of window and its marked descendants within universe,
// which the caller keeps (on return it holds the window's old clip list).
void miComputeClips(WindowPtr window, ScreenPtr screen, RegionPtr universe, VTKind kind, RegionPtr scratch);
// Sets the visibility of every viewable window of the subtree to
// FullyObscured (entering the children of viewable windows only), with
// VisibilityNotify where it changed: a child made viewable without a mark.
void miObscureSubtree(WindowPtr top);
// A marked child no longer viewable: empty clips, its mark dropped.
void miEmptyUnmappedChild(WindowPtr child);
// rgnOUT, rgnIN or rgnPART for a shaped window's border box against the
// universe, judged piece by piece of the bounding shape (offset by x, y).
int miShapedWindowIn(ScreenPtr screen, RegionPtr universe, RegionPtr bounding, BoxPtr rect, int x, int y);

// Hooks by which an off-screen redirection layer learns the border clip a
// redirected window would have on screen, and hands it back.
using SetRedirectBorderClipProcPtr = void (*)(WindowPtr window, RegionPtr region);
using GetRedirectBorderClipProcPtr = RegionPtr (*)(WindowPtr window);
void miRegisterRedirectBorderClipProc(SetRedirectBorderClipProcPtr set, GetRedirectBorderClipProcPtr get);

// ---- Default window procedures --------------------------------------------
// Viewable windows with save-under; the window code keeps the changes not
// yet folded in (deltaSaveUndersViewable).
extern int numSaveUndersViewable;
void miMarkWindow(WindowPtr window);
bool miMarkOverlappedWindows(WindowPtr window, WindowPtr firstChild, WindowPtr* layerWindow);
// Marks as miMarkOverlappedWindows(child, child, null) would for each of
// the children just mapped, given from the top down (siblings, all
// viewable), in one walk of their siblings: each mapped child's subtree, and
// each other viewable sibling below one of them wherever it overlaps one
// above it. Marks their parent; true when there was a child.
bool miMarkMappedChildren(WindowPtr const* mapped, int count);
void miMarkUnrealizedWindow(WindowPtr child, WindowPtr window, bool fromConfigure);
WindowPtr miGetLayerWindow(WindowPtr window);
void miHandleValidateExposures(WindowPtr window);
void miMoveWindow(WindowPtr window, int x, int y, WindowPtr nextSibling, VTKind kind);
void miSlideAndSizeWindow(WindowPtr window, int x, int y, unsigned width, unsigned height, WindowPtr nextSibling);
void miSetShape(WindowPtr window);
void miChangeBorderWidth(WindowPtr window, unsigned width);
void miClearToBackground(WindowPtr window, int x, int y, int width, int height, bool generateExposures);
bool miChangeSaveUnder(WindowPtr window, WindowPtr first);
void miPostChangeSaveUnder(WindowPtr window, WindowPtr first);
void miSegregateChildren(WindowPtr window, RegionPtr region, int depth);

// ---- Exposures and painting -------------------------------------------------
// Paints `paint` (screen coordinates; emptied on return) and reports it, with
// `other` when given, as Expose events to the clients that selected Exposure.
void miWindowExposures(WindowPtr window, RegionPtr paint, RegionPtr other);
// One Expose per box, window-relative after subtracting (dx, dy).
void miSendExposures(WindowPtr window, RegionPtr region, int dx, int dy);
// The destination area (drawable-relative) of a copy whose source pixels
// were not available: painted in a window destination, and returned for
// GraphicsExpose when the GC asks for graphics exposures (else null).
RegionPtr miHandleExposures(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY,
                            int width, int height, int destinationX, int destinationY, unsigned long plane);
// GraphicsExpose per box, or one NoExpose for a null or empty region.
void miSendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major, int minor);
// Paints a window's background (PW_BACKGROUND) or border (PW_BORDER) over
// the region (screen coordinates).
void miPaintWindow(WindowPtr window, RegionPtr region, int what);
// Fills the whole drawable with the GC's background pixel.
void miClearDrawable(DrawablePtr drawable, GCPtr gc);

// The one seam through which miPaintWindow reaches the GC fill operation:
// fills the rectangles (relative to `drawable`) solid with `pixel`, or tiled
// with `tile` at the tile origin when `tile` is not null, with function copy
// and no client clip; `includeInferiors` draws over the children. Nothing is
// drawn when the screen offers no GC or no PolyFillRect.
struct miPaintFill {
  Pixel pixel;
  PixmapPtr tile;  // null: solid
  int tileX, tileY;
  bool includeInferiors;
};
void miFillWindowRects(DrawablePtr drawable, const miPaintFill& fill, int count, xRectangle* rects);

// ---- Screen set-up ------------------------------------------------------------
// Installs this layer's window procedures in the screen's slots
// (ValidateTree, WindowExposures, painting, clearing, marking, moving,
// resizing, border and shape changes, exposure handling, save-unders,
// SendGraphicsExpose). A back end with its own painter or layers installs
// them afterwards.
void miInitWindowProcs(ScreenPtr screen);
