// SHAPE (version 1.0): windows with non-rectangular outlines (the bounding
// shape, border included) and insides (the clip shape), set from
// rectangles, bitmaps or other windows' shapes, and ShapeNotify events to
// the clients that asked for them. Kinds other than these two are refused.
#pragma once

#include "regions/region.h"
#include "windows/tree/window.h"

// Per generation, from InitExtensions.
void ShapeExtensionInit();

// New one-box regions of a window's unshaped outline (its border included)
// and of its inside, relative to the window's origin; the broken region
// when memory runs out.
RegionPtr CreateBoundingShape(WindowPtr window);
RegionPtr CreateClipShape(WindowPtr window);

// Makes `region` (owned; null: unshaped) the window's shape of `kind`,
// moved by the offsets, applies it and sends ShapeNotify; a root window
// keeps its rectangle. For other extensions that set shapes.
int ShapeSetRegion(ClientPtr client, WindowPtr window, int kind, RegionPtr region, int xOff, int yOff);

// Tells every client that selected ShapeNotify on the window about its
// shape of `kind` (ShapeBounding or ShapeClip) as it now is.
void SendShapeNotify(WindowPtr window, int kind);
