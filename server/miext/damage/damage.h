// The damage layer: watches every drawing operation on a screen and tells
// the trackers attached to the drawn-on drawable which area changed, before
// the operation draws. It wraps the screen's window and pixmap procedures,
// every GC's functions and operations and Render's Composite and Glyphs
// (dix/wrap.h); the area comes from the request's geometry, not from the
// pixels written.
//
// Trackers are found through chains: a pixmap has its own chain, a window
// uses the chain of the pixmap it draws into (so windows sharing a pixmap
// share a chain), or the screen's chain when the screen gives windows no
// pixmap. A tracker remembers the chain that holds it, so it comes off that
// chain whatever the window has become meanwhile.
#pragma once

#include "dix/screen.h"
#include "proto/misc.h"
#include "regions/region.h"

// When a tracker's owner hears of new damage R (clipped to the tracked
// drawable, in its coordinates).
enum DamageReportLevel : int {
  DamageReportRawRegion = 0,    // R itself; nothing is accumulated
  DamageReportDeltaRegion = 1,  // the part of R not yet accumulated, when there is one
  DamageReportBoundingBox = 2,  // the accumulated damage, when its extents grow
  DamageReportNonEmpty = 3,     // the accumulated damage, when it stops being empty
  DamageReportNone = 4,         // never; only accumulated
};

struct DamageRecord;
using DamagePtr = DamageRecord*;

// The region is valid only during the call; the procedure may unregister
// and destroy its own tracker.
using DamageReportFunc = void (*)(DamagePtr damage, RegionPtr region, void* closure);
// Called by DamageDestroy before the record is freed.
using DamageDestroyFunc = void (*)(DamagePtr damage, void* closure);

struct DamageRecord {
  DamageRecord* next;     // on the chain
  DamageRecord* winNext;  // on the window's list
  Region damage;          // accumulated, relative to the drawable's origin
  // Bounding-box level: new damage waits here as an unsorted box list (a
  // union per drawing would cost as much as the damage held) and joins
  // `damage` when someone looks; `extents` bounds both.
  Region pending;
  Box extents;
  DamageReportLevel level;
  bool internal;  // also sees drawing inside DamageDrawInternal
  void* closure;
  bool onWindow;
  DrawablePtr drawable;  // null while not registered
  DamageReportFunc report;
  DamageDestroyFunc destroy;
  // The chain that holds the tracker (a private slot whose pointer is the
  // chain's first tracker), or null.
  DevUnion* chain;
};

// Installs the layer on the screen; later calls in the same generation do
// nothing. False when its records cannot be allocated.
bool DamageSetup(ScreenPtr screen);
// Takes the layer off the screen, whatever lies above it, and frees its
// record (its trackers stay with their drawables); the screen's CloseScreen
// does this before calling below.
void DamageUninstall(ScreenPtr screen);

// A tracker with empty damage, not registered; null without memory.
DamagePtr DamageCreate(DamageReportFunc report, DamageDestroyFunc destroy, DamageReportLevel level, bool internal,
                       ScreenPtr screen, void* closure);
// Attaches the tracker to the drawable; a tracker already registered is
// first taken off where it was.
void DamageRegister(DrawablePtr drawable, DamagePtr damage);
// Detaches it; harmless for a tracker that is not registered. The
// accumulated damage stays.
void DamageUnregister(DrawablePtr drawable, DamagePtr damage);
// Runs the destroy procedure and frees the tracker, taking it off its
// drawable first when it is still registered.
void DamageDestroy(DamagePtr damage);

RegionPtr DamageRegion(DamagePtr damage);
void DamageEmpty(DamagePtr damage);
// Removes the region from the accumulated damage and clips what is left
// to the drawable; true when damage remains.
bool DamageSubtract(DamagePtr damage, const Region* region);
// Reports damage the caller made itself (screen coordinates for a window),
// clipped only for trackers of other drawables on the chain.
void DamageDamageRegion(DrawablePtr drawable, RegionPtr region);
// Brackets drawing that only internal trackers may see; nests.
void DamageDrawInternal(ScreenPtr screen, bool enable);
