// The drawable header shared by windows and pixmaps, the window record and
// the window's optional record.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"
#include "dix/screen.h"
#include "proto/xproto.h"
#include "regions/region.h"

struct CursorRec;
struct OtherClientsRec;
struct GrabRec;
struct PropertyRec;
struct PropertyIndex;
struct PassiveGrabIndex;
struct OtherInputMasks;
struct ChildIndex;

union PixUnion {
  PixmapPtr pixmap;
  Pixel pixel;
};

// Attributes that are rarely set or are inherited; a window has one only
// while something differs from what it would inherit (the root always has one).
// What paints a window's background (WindowRecord::backgroundState).
enum : unsigned { BackgroundNone = 0, BackgroundParentRelative = 1, BackgroundPixel = 2, BackgroundPixmap = 3 };

struct WindowOptRec {
  VisualID visual;
  CursorRec* cursor;
  Colormap colormap;
  Mask dontPropagateMask;
  Mask otherEventMasks;
  OtherClientsRec* otherClients;
  PassiveGrabIndex* passiveGrabs;  // by event type and detail; null without passive grabs
  PropertyRec* userProps;  // newest first
  PropertyIndex* propIndex;  // by name, while the window has many properties; else null
  uint32_t backingBitPlanes;
  Pixel backingPixel;
  RegionPtr boundingShape;
  RegionPtr clipShape;
  OtherInputMasks* inputMasks;
};
using WindowOptPtr = WindowOptRec*;

struct WindowRecord {
  DrawableRec drawable;
  WindowRecord* parent;
  WindowRecord* nextSib;  // next below in stacking order
  WindowRecord* prevSib;  // next above
  WindowRecord* firstChild;  // topmost
  WindowRecord* lastChild;   // bottommost
  // The four regions are records of the window's own, in screen
  // coordinates.
  Region clipList;
  Region borderClip;
  void* valdata;
  Region winSize;
  Region borderSize;
  DDXPointRec origin;  // inside relative to the parent's inside
  uint16_t borderWidth;
  uint16_t deliverableEvents;
  Mask eventMask;
  PixUnion background;
  PixUnion border;
  void* backStorage;
  WindowOptPtr optional;
  unsigned backgroundState : 2;
  unsigned borderIsPixel : 1;
  unsigned cursorIsNone : 1;
  unsigned backingStore : 2;
  unsigned saveUnder : 1;
  unsigned DIXsaveUnder : 1;
  unsigned bitGravity : 4;
  unsigned winGravity : 4;
  unsigned overrideRedirect : 1;
  unsigned visibility : 2;
  unsigned mapped : 1;
  unsigned realized : 1;
  unsigned viewable : 1;
  unsigned dontPropagate : 3;
  unsigned forcedBS : 1;
  unsigned redirectDraw : 1;
  DevUnion* devPrivates;
  // The children by position (windows/tree/childindex.h), once a query
  // needed it; else null.
  ChildIndex* childIndex;
};

// ---- Serial numbers -------------------------------------------------------
// One counter hands out the serial numbers of drawables and GCs; it restarts
// at 1 when it would pass 0x10000000.
extern uint32_t globalSerialNumber;
inline constexpr uint32_t MAX_SERIAL_NUM = 0x10000000;
inline uint32_t NextSerialNumber() {
  if (++globalSerialNumber > MAX_SERIAL_NUM) globalSerialNumber = 1;
  return globalSerialNumber;
}

// The union of other clients' event masks on the window.
inline Mask wOtherEventMasks(const WindowRecord* window) {
  return window->optional ? window->optional->otherEventMasks : 0;
}
// What any client selects on the window: its owner's mask and the others'.
inline Mask wAllEventMasks(const WindowRecord* window) { return window->eventMask | wOtherEventMasks(window); }

// ---- Root windows -----------------------------------------------------------
// Allocates a window with the screen's private slots laid out; nothing else
// is initialised. Null without memory.
WindowPtr AllocateWindow(ScreenPtr screen);
// Builds the root window of a screen (unmapped); false on failure.
bool CreateRootWindow(ScreenPtr screen);
// Finishes the root window once the screen's resources exist, and maps it.
void InitRootWindow(WindowPtr root);

// ---- The optional record ----------------------------------------------------
// True when the window has, or now gets, an optional record (defaults, and
// visual and colormap inherited from the nearest ancestor that has one).
bool MakeWindowOptional(WindowPtr window);
// Drops the optional record when nothing in it differs from what the window
// would inherit, unless the window lies so far below its parent's nearest
// record that its own keeps its descendants' look-ups short.
void CheckWindowOptionalNeed(WindowPtr window);
// Gives a new window a record of its own when it lies the look-up's reach
// below its parent's nearest record, so that finding an inherited value
// never climbs further, however deep a client nests its windows. A record
// that cannot be had only makes look-ups longer.
void KeepOptionalWithinReach(WindowPtr window);
// Frees the optional record; the window then inherits every value in it.
void DisposeWindowOptional(WindowPtr window);
// The window itself or its nearest ancestor with an optional record (the
// root always has one).
WindowPtr FindWindowWithOptional(WindowPtr window);
// Values that live in the optional record of the window or an ancestor.
inline VisualID wVisual(WindowPtr window) { return FindWindowWithOptional(window)->optional->visual; }
inline Colormap wColormap(WindowPtr window) {
  return window->drawable.c_class == InputOnly ? Colormap(None) : FindWindowWithOptional(window)->optional->colormap;
}
inline CursorRec* wCursor(WindowPtr window) {
  return window->cursorIsNone ? nullptr : FindWindowWithOptional(window)->optional->cursor;
}
// Gives the window the default root background: a new 4x4 tile of the
// root pattern (solid black with -br), which the window holds in place of
// its background pixmap. False, the background as it was, when memory runs
// out.
bool MakeRootTile(WindowPtr window);

// ---- Walking the tree -------------------------------------------------------
// What a visit returns: stop, go into the children, or skip them; a walk
// that was not stopped returns WT_NOMATCH.
enum : int { WT_STOPWALKING = 0, WT_WALKCHILDREN = 1, WT_DONTWALKCHILDREN = 2, WT_NOMATCH = 3 };
using VisitWindowProcPtr = int (*)(WindowPtr window, void* data);
// Pre-order from the window, without recursion.
int TraverseTree(WindowPtr window, VisitWindowProcPtr proc, void* data);
int WalkTree(ScreenPtr screen, VisitWindowProcPtr proc, void* data);
// Stops at the window whose ID *data (an XID) names.
int CompareWIDs(WindowPtr window, void* data);
// The screen saver's window of a root while the saver shows it (its first
// child), else null: the real children start below it.
WindowPtr RealChildHead(WindowPtr window);
// Links a window that has no siblings yet on top of the parent's children,
// below the screen saver's window when it is up.
void LinkOnTopOfSiblings(WindowPtr window, WindowPtr parent);

// ---- Creation (winattr.cc) --------------------------------------------------
// The checks of a new child's class, depth and visual against its parent
// and the screen, in CreateWindow's order; CopyFromParent values are
// resolved in place. Success or the X error.
int CheckNewWindow(WindowPtr parent, unsigned* windowClass, int* depth, VisualID* visual, Mask valueMask,
                   ClientPtr client);
// A new child of parent, or null with the X error in *error. The caller
// adds it to the resource database.
WindowPtr CreateWindow(XID id, WindowPtr parent, int x, int y, unsigned width, unsigned height, unsigned borderWidth,
                       unsigned windowClass, Mask valueMask, const uint32_t* values, int depth, ClientPtr client,
                       VisualID visual, int* error);

// ---- Mapping, unmapping and destruction (map.cc) ----------------------------
// All return Success.
int MapWindow(WindowPtr window, ClientPtr client);
// The application-group leader that takes a map or configure request of
// the window (a child of parent) in the window manager's place, or null:
// the window's owner is in a group with a leader, the parent is a root the
// group controls and the requester is not the leader.
ClientPtr GroupLeaderFor(WindowPtr window, WindowPtr parent, ClientPtr requester);
int MapSubwindows(WindowPtr parent, ClientPtr client);
int UnmapWindow(WindowPtr window, bool fromConfigure);
int UnmapSubwindows(WindowPtr parent);
int DestroySubwindows(WindowPtr parent, ClientPtr client);
// Everything a window holds besides its record.
void FreeWindowResources(WindowPtr window);
// Realization of the mapped windows of a subtree, and its undoing; neither
// recurses.
void RealizeTree(WindowPtr window);
void UnrealizeTree(WindowPtr window, bool fromConfigure);
// VisibilityNotify with the window's current visibility.
void SendVisibilityNotify(WindowPtr window);
// A new region: the part of the window (with border) not hidden by others.
RegionPtr NotClippedByChildren(WindowPtr window);
bool PointInWindowIsVisible(WindowPtr window, int x, int y);
bool VisibleBoundingBoxFromPoint(WindowPtr window, int x, int y, BoxPtr box);
// The visibility of a window that is not viewable (past the three states a
// VisibilityNotify reports).
inline constexpr unsigned VisibilityNotViewable = 3;
// The valdata of a window being unmapped: a marker without a record.
inline void* const UnmapValData = reinterpret_cast<void*>(1);
// Count of viewable windows with save-under.
extern int deltaSaveUndersViewable;
// Marks for validation the children a MapSubwindows made viewable (top
// first): in one walk of their siblings when the screen marks overlaps the
// drawing layer's way, else each child's overlaps in turn. True when any
// window was marked. Defined by the drawing layer (mi/miwindow.cc).
bool MarkShownChildren(ScreenPtr screen, WindowPtr const* shown, int count);

// ---- Requests ---------------------------------------------------------------
int ProcCreateWindow(ClientPtr client);
int ProcDestroyWindow(ClientPtr client);
int ProcDestroySubwindows(ClientPtr client);
int ProcMapWindow(ClientPtr client);
int ProcMapSubwindows(ClientPtr client);
int ProcUnmapWindow(ClientPtr client);
int ProcUnmapSubwindows(ClientPtr client);
int ProcChangeSaveSet(ClientPtr client);
int ProcChangeCloseDownMode(ClientPtr client);
int ProcKillClient(ClientPtr client);
