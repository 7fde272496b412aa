// RENDER on XINERAMA's combined screen: a client's picture is one logical
// picture with a real picture on every screen, and the requests that make,
// change, free or draw through pictures are replayed once per screen with
// that screen's IDs (and, on the root window, with coordinates moved into
// the screen's own space). The replaying handlers sit in front of RENDER's
// own in ProcRenderVector and call the plain ones, so every check still
// runs per screen.
#pragma once

#include "dix/resource.h"

// The logical picture's resource type (per generation): a PanoramiXResource
// whose type-specific word tells a picture on the root window and a source
// picture (solid fill or gradient), which belongs to no screen: its one
// picture serves every screen under the one ID.
extern RESTYPE XRT_PICTURE;

// Called by XINERAMA's start-up in every generation in which it is on,
// before RENDER registers: creates the type and installs the replaying
// handlers over ProcRenderVector.
void PanoramiXRenderInit();
// Called by XINERAMA's close-down: RENDER's plain handlers come back.
void PanoramiXRenderReset();

