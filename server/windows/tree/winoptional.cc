// A window's optional record: it exists while one of the rarely used or
// inherited values of the window departs from what the window would
// inherit (the root always has one).
#include "os/os.h"
#include "dix/resource.h"
#include "windows/cursors/cursor.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

namespace {

// How many steps a look-up of an inherited value may climb: without a
// bound, each look-up in a chain of nested windows costs the chain's depth
// and building the chain its square.
constexpr int kOptionalReach = 32;

// The steps from the window up to its nearest window with a record.
int StepsToOptional(WindowPtr window) {
  int steps = 0;
  for (; !window->optional; window = window->parent) steps++;
  return steps;
}

}  // namespace

WindowPtr FindWindowWithOptional(WindowPtr window) {
  while (!window->optional) window = window->parent;
  return window;
}

void KeepOptionalWithinReach(WindowPtr window) {
  if (!window->optional && window->parent && StepsToOptional(window->parent) + 1 >= kOptionalReach)
    MakeWindowOptional(window);
}

bool MakeWindowOptional(WindowPtr window) {
  if (window->optional) return true;
  auto* optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec)));
  if (!optional) return false;
  optional->dontPropagateMask = DontPropagateMasks[window->dontPropagate];
  optional->backingBitPlanes = ~0u;
  optional->backingPixel = 0;
  WindowPtr parent = FindWindowWithOptional(window->parent);
  optional->visual = parent->optional->visual;
  optional->colormap = parent->optional->colormap;
  // The inherited cursor is held by this record from now on.
  optional->cursor = window->cursorIsNone ? nullptr : parent->optional->cursor;
  if (optional->cursor) optional->cursor->refcnt++;
  window->optional = optional;
  return true;
}

void DisposeWindowOptional(WindowPtr window) {
  WindowOptPtr optional = window->optional;
  if (!optional) return;
  if (optional->cursor) {
    FreeCursor(optional->cursor, 0);
    // Without a record of its own the window shares its parent's cursor.
    window->cursorIsNone = 0;
  } else {
    window->cursorIsNone = 1;
  }
  Xfree(optional);
  window->optional = nullptr;
}

void CheckWindowOptionalNeed(WindowPtr window) {
  WindowOptPtr optional = window->optional;
  if (!window->parent || !optional) return;
  if (optional->dontPropagateMask != DontPropagateMasks[window->dontPropagate]) return;
  if (optional->otherEventMasks || optional->otherClients || optional->passiveGrabs || optional->userProps ||
      optional->propIndex || optional->backingPixel || optional->boundingShape || optional->clipShape ||
      optional->inputMasks)
    return;
  if (optional->backingBitPlanes != ~0u) return;
  WindowPtr parent = window->parent;
  if (StepsToOptional(parent) + 1 >= kOptionalReach) return;
  WindowPtr inherited = FindWindowWithOptional(parent);
  if (optional->visual != inherited->optional->visual) return;
  if (optional->cursor && (optional->cursor != wCursor(parent) || parent->cursorIsNone)) return;
  if (optional->colormap != inherited->optional->colormap) return;
  DisposeWindowOptional(window);
}
