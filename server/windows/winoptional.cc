// A window's optional record: made when a value of the window departs from
// what it inherits (a property among them).
//
// Until cursors and the do-not-propagate masks are built, a new record holds
// no cursor and an empty do-not-propagate mask, and records are kept once
// made: dropping one only saves memory.
#include "os/os.h"
#include "windows/window.h"

bool MakeWindowOptional(WindowPtr window) {
  if (window->optional) return true;
  auto* optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec)));
  if (!optional) return false;
  optional->backingBitPlanes = ~0u;
  for (WindowPtr ancestor = window->parent; ancestor; ancestor = ancestor->parent) {
    if (ancestor->optional) {
      optional->visual = ancestor->optional->visual;
      optional->colormap = ancestor->optional->colormap;
      break;
    }
  }
  window->optional = optional;
  return true;
}

void CheckWindowOptionalNeed(WindowPtr) {}
