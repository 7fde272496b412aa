// The machine-independent GC functions: the GCFuncs entries a drawing layer
// puts in its table (change and copy of state, client clips, destruction),
// the composite clip its validation computes, and GC operation tables made
// for one GC: a layer that needs to change a few operations of one GC only
// copies the table it covers and frees the copy with the GC.
#pragma once

#include "windows/gc/gc.h"

// The GC private slot of the machine-independent layer: one per server
// generation, the same index to every caller of that generation.
int miAllocateGCPrivateIndex();

// Nothing to do: the state is read at validation.
void miChangeGC(GCPtr gc, unsigned long mask);
void miCopyGC(GCPtr source, unsigned long mask, GCPtr destination);
// Releases the held rotated pixmap, a composite clip the GC owns and a
// table made for this GC.
void miDestroyGC(GCPtr gc);
// Replaces the client clip: kind CT_NONE, CT_PIXMAP (a depth-1 pixmap the
// GC takes over and turns into a region), CT_REGION (a region it takes
// over) or one of the rectangle kinds (count rectangles in an Xalloc'd
// array it takes over). Afterwards the clip is none or a region.
void miChangeClip(GCPtr gc, int kind, void* value, int count);
void miDestroyClip(GCPtr gc);
// Gives the destination a clip of its own equal to the source's.
void miCopyClip(GCPtr destination, GCPtr source);
// The GC's clip for the drawable: the window's visible area (with its
// inferiors when the GC includes them) or the pixmap's bounds, cut by the
// client clip at the clip origin.
void miComputeCompositeClip(GCPtr gc, DrawablePtr drawable);
// The same for any holder of a composite clip (a GC, a picture): clip is
// replaced by the new composite clip, reusing it when owned says the
// holder owns it; owned tells afterwards whether the new one is the
// holder's to free. The client clip is a region or null.
void miComputeClip(DrawablePtr drawable, RegionPtr clientClip, DDXPointRec clipOrg, bool includeInferiors,
                   RegionPtr& clip, bool& owned);

// A copy of the table, marked as belonging to one GC. Running out of memory
// here ends the server.
GCOps* miCreateGCOps(const GCOps* prototype);
// Frees a table made by miCreateGCOps; shared tables are left alone.
void miDestroyGCOps(GCOps* ops);
