// An index of a window's children by position and stacking order, so that
// finding the child under a point, or the children meeting a box, touches
// only the children near it rather than every sibling.
//
// A window gets one on the first query that would otherwise walk many of
// its children; the tree code keeps it up to date from then on through the
// hooks below, called wherever a child is linked into its parent's
// stack (or moved within it), changes its outer box, or goes away. Every
// child is in its parent's index, mapped or not: mapping and unmapping do
// not touch it.
#pragma once

#include <cstdint>
#include <vector>

#include "dix/screen.h"
#include "regions/region.h"

// ---- Hooks (each does nothing while the parent has no index) ----------------
// The child was linked into its parent's stack, or relinked at another
// place in it.
void ChildIndexLinked(WindowPtr child);
// The child's outer box (its border box in screen coordinates) may have
// changed.
void ChildIndexMoved(WindowPtr child);
// The child is about to leave its parent's stack (reparented or destroyed).
void ChildIndexUnlinking(WindowPtr child);
// The child awaits the next clip validation: it was just marked (its valdata
// set) or made viewable. The validation and the exposure pass then find such
// children without walking every sibling.
void ChildIndexPending(WindowPtr child);

// ---- Queries ------------------------------------------------------------------
// Each query walks the first few children it covers; only past them does it
// build (or use) the index, so that windows with few children never get one.
// The topmost mapped child whose outer box holds the point (screen
// coordinates), within its border-size region when it has a bounding
// shape: the child under the pointer, or under a translated point. Null
// when there is none.
WindowPtr TopmostChildAt(WindowPtr parent, int x, int y);
// The children from `from` (null: the top of the stack) down to `until`
// (excluded; null: the bottom) whose outer box meets the box, top first.
void ChildrenMeeting(WindowPtr parent, const Box& box, WindowPtr from, WindowPtr until, std::vector<WindowPtr>* out);
// True when a lies above b, two children of one parent: the keys decide
// when the parent has an index, else a walk out from a both ways.
bool StackedAbove(WindowPtr a, WindowPtr b);
// The children from `from` (null: the top) down that await validation
// (marked, or viewable and not yet validated), top first, when the parent
// has an index; false when it has none and the caller must walk the
// children itself.
bool PendingChildren(WindowPtr parent, WindowPtr from, std::vector<WindowPtr>* out);
// Frees the window's index of its children in one step: the window goes
// away, or all its children do (each child leaving it in turn would cost a
// search per child), or a test asks.
void DropChildIndex(WindowPtr parent);
// True when the parent has an index and it agrees with the children's
// places and boxes (for tests).
bool ChildIndexAgrees(WindowPtr parent);
