// DOUBLE-BUFFER: back buffers of windows, named by IDs that drawing
// requests take as drawables, and swaps that show them. The screen work
// is a screen implementation's (mi/midbe.h); this side keeps the protocol,
// the buffer names as resources and the per-window records.
#pragma once

#include "dix/screen.h"
#include "mi/midbe.h"
#include "proto/misc.h"

// A screen implementation's start-up, called for its screen when the
// extension starts: it fills the screen procedures of the record (the
// extension's own are set already) and wraps PositionWindow.
using DbeInitFunctProc = bool (*)(ScreenPtr screen, DbeScreenPrivRec* screenPriv);

// Registers a screen implementation for the screen's number; screens
// without one get the machine-independent implementation.
void DbeRegisterFunction(ScreenPtr screen, DbeInitFunctProc init);

// Asks the window's screen to make the buffer (or the window itself, for a
// drawable that is no buffer) ready for drawing or reading.
void DbeValidateBuffer(WindowPtr window, XID drawable, bool destination);

// The extension's error base (bad buffer), valid while it runs.
extern int dbeErrorBase;
